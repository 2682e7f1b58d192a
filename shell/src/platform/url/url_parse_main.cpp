// url-parse: reads one input per line on standard input and prints, per line, the href or
// "error: " followed by the failure text.
#include <iostream>
#include <string>

#include "platform/url/url.h"

int main() {
  std::string line;
  while (std::getline(std::cin, line)) {
    const auto url = tovina::url::parse(line);
    if (url) {
      std::cout << url->href() << '\n';
    } else {
      std::cout << "error: " << url.error() << '\n';
    }
  }
  return 0;
}
