// The GTK 3 + WebKitGTK backend of the webview layer: builds the application from the
// registrations and the application's description, and runs GTK's main loop.
//
// Threads: everything here runs on the main thread, the thread that called build(). GTK must
// be usable there (build() initialises it and fails when no display can be opened).
//
// Ownership: the app owns the description, the plug-ins, the shared WebKitWebContext, every window
// and web view, and the runtime, for the life of the process.
#pragma once

#include <filesystem>
#include <memory>

#include "browser/single_instance.h"
#include "common/result.h"
#include "webview/webview.h"

namespace tovina::webview::gtk {

struct BuildOptions {
  // The folder WebKit loads the web-process extension from: the executable's own folder.
  std::filesystem::path extension_dir;
  // The executable's path as read at start (kept for a relaunch: after an update exchange the
  // running image's /proc/self/exe names the old, deleted file).
  std::filesystem::path executable;
  // Developer extras (the inspector) in web views: debug and development builds only.
  bool developer_extras = false;
  // The single-instance claim this process holds, if any: the running app answers later
  // launches' raise requests and releases the claim when its loop has ended, before run()
  // returns, so a relaunched process takes it over.
  std::shared_ptr<instance::Claim> instance;
};

class RunningApp {
 public:
  virtual ~RunningApp() = default;
  // Runs the main loop: creates the windows the description marks for creation, calls the setup
  // hook, then serves events until exit(), relaunch() or until the last window is closed.
  // When the loop has ended it tells the plug-ins (on_exit), delivers RunEvent::Exit, closes
  // every window, stops the workers (a parked one excepted) and releases the single-instance
  // claim, then returns the exit status. A failing setup hook prints "Tovina Desktop setup
  // failed: <error>" on standard error and returns 1. Call once.
  virtual int run(RunEventHandler handler) = 0;
  virtual App& app() = 0;
  // Whether the process must start again (App::relaunch); final once run() has returned.
  virtual bool relaunch_requested() const = 0;
};

// Initialises GTK, creates the shared web context with the private scheme and the bridge,
// installs the shell's default menu and initialises the plug-ins in registration order.
// Fails with the first failure (no display, a plug-in's initialisation).
Result<std::unique_ptr<RunningApp>> build(Registrations registrations, AppDescription description,
                                          BuildOptions options);

}  // namespace tovina::webview::gtk
