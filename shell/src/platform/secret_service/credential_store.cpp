/*
 * Builds the credential store's error texts: failure_detail picks the detail, and the other two
 * functions put a fixed prefix before it.
 */
#include "platform/secret_service/credential_store.h"

namespace tovina::secret_service {

std::string no_access_text(std::string_view detail) {
  return "Couldn't access platform secure storage: " + std::string(detail);
}

std::string platform_failure_text(std::string_view detail) {
  return "Platform secure storage failure: " + std::string(detail);
}

// The code is used only when the message is empty: 5 gives "error code 5".
std::string failure_detail(std::string_view message, long code) {
  if (!message.empty()) return std::string(message);
  return "error code " + std::to_string(code);
}

}  // namespace tovina::secret_service
