/*
 * Flattens the context's package and config parts into the webview layer's description and wraps
 * the permission check in a callable.
 */
#include "manifest/description.h"

namespace tovina::manifest {

webview::AppDescription describe(const Context& context) {
  webview::AppDescription d;
  d.identifier = context.config.identifier;
  d.package_name = context.package.package_name;
  d.product_name = context.config.product_name;
  d.version = context.config.version;
  d.windows = context.config.windows;
  d.plugin_sections = context.config.plugins;
  d.injected_scripts = context.injected_scripts;
  d.default_icon = context.default_icon;
  d.assets = context.assets;
  d.dev_build = context.dev_build;
  d.dev_url = context.config.build.dev_url;
  // The closure holds its own copy of the resolved tables, so it does not depend on the context's
  // lifetime. AppCommandUnchecked passes as well as Allowed.
  d.access = [acl = context.acl](std::string_view command, std::string_view window_label,
                                 std::string_view webview_label, const webview::Origin& origin) {
    return acl::resolve(acl, command, window_label, webview_label, origin) !=
           acl::Decision::Refused;
  };
  return d;
}

}  // namespace tovina::manifest
