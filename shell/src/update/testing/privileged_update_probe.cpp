// Test program: installs a package as whoever runs it, the privileged step going through the
// given stand-in elevating program.
//   privileged_update_probe PACKAGE BUNDLE VERSION ELEVATOR [ELEVATOR ARGUMENTS...]
// Prints the install's failure text and ends with 1, or ends with 0 when it succeeded.
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <string>
#include <vector>

#include "update/installer.h"
#include "update/privileged_install.h"

int main(int argc, char** argv) {
  if (argc < 5) {
    std::cerr << "usage: privileged_update_probe PACKAGE BUNDLE VERSION ELEVATOR [ARGUMENTS...]\n";
    return 2;
  }
  std::ifstream in(argv[1], std::ios::binary);
  const std::vector<std::uint8_t> package{std::istreambuf_iterator<char>(in),
                                          std::istreambuf_iterator<char>()};
  const std::vector<std::string> elevator(argv + 4, argv + argc);

  tovina::update::InstallOptions options;
  options.privileged = [&](const std::filesystem::path& updated,
                           const std::filesystem::path& bundle,
                           const std::filesystem::path& backup) {
    return tovina::update::move_into_place_with(elevator, updated, bundle, backup);
  };
  const auto result = tovina::update::install(package, argv[2], argv[3], options);
  if (!result) {
    std::cout << result.error();
    return 1;
  }
  return 0;
}
