// Semantic versions (SemVer 2.0.0): a strict parser, the normalized text form and the two
// orders the update channel needs.
//
// Pure functions over values: safe from any thread.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.h"

namespace tovina::semver {

struct Version {
  std::uint64_t major = 0;
  std::uint64_t minor = 0;
  std::uint64_t patch = 0;
  std::vector<std::string> pre;    // pre-release identifiers, in order; empty when absent
  std::vector<std::string> build;  // build metadata identifiers, in order; empty when absent

  // "major.minor.patch", then "-" and the pre-release identifiers joined by ".", then "+" and the
  // build identifiers joined by ".". parse(v.to_string()) == v for every parsed v.
  std::string to_string() const;

  // Identity, build metadata included.
  friend bool operator==(const Version&, const Version&) = default;
};

// Parses the whole text as one SemVer 2.0.0 version: no leading "v", no surrounding
// whitespace, no leading zeros in numeric parts or numeric pre-release identifiers, no empty
// identifiers, ASCII [0-9A-Za-z-] only. A major, minor or patch number above 2^64-1 is refused
// (the numbers are held as 64-bit integers). Fails with a short description of the first
// fault, e.g. "unexpected character 'x' while parsing major version number".
tovina::Result<Version> parse(std::string_view text);

// SemVer 2.0.0 precedence (build metadata ignored): negative, zero or positive.
int compare_precedence(const Version& a, const Version& b);

// Precedence, then build metadata: empty before non-empty; two non-empty lists compared
// identifier by identifier (numeric identifiers by value and before alphanumeric ones, others
// by ASCII; a list that is a prefix of the other first). Zero exactly when a == b.
int compare_with_build(const Version& a, const Version& b);

}  // namespace tovina::semver
