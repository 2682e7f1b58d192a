// Test tool: one GET with the HTTP client, so a test can run it in another environment (a
// private mount namespace with its own trust store). Prints "status <n>" or "error <text>".
#include <cstring>
#include <iostream>

#include "platform/http/http_client.h"

int main(int argc, char** argv) {
  if (argc < 2) {
    std::cerr << "usage: tovina_http_probe <url> [--accept-invalid-certs] "
                 "[--accept-invalid-hostnames]\n";
    return 2;
  }
  tovina::http::Options options;
  options.user_agent = "tovina-http-probe";
  for (int i = 2; i < argc; ++i) {
    if (std::strcmp(argv[i], "--accept-invalid-certs") == 0) options.accept_invalid_certs = true;
    if (std::strcmp(argv[i], "--accept-invalid-hostnames") == 0) {
      options.accept_invalid_hostnames = true;
    }
  }
  auto r = tovina::http::get({argv[1], {}}, options);
  if (r) {
    std::cout << "status " << r->head.status << "\n";
  } else {
    std::cout << "error " << r.error() << "\n";
  }
  return 0;
}
