// The basic URL parser: the Standard's state machine, without state override (this system has
// no URL setters). Works on the UTF-8 bytes of the input; every character the machine branches
// on is ASCII, and every non-ASCII byte is percent-encoded wherever it lands.
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/url/host.h"
#include "platform/url/percent_encode.h"
#include "platform/url/url.h"
#include "platform/url/utf8.h"

namespace tovina::url {
namespace detail {
namespace {

// Checked on the input in parse and again on the result in serialize, because escaping can make
// the text longer.
constexpr std::uint64_t kMaxLength = 0xFFFFFFFFull;
constexpr std::string_view kTooLong = "URLs more than 4 GB are not supported";

enum class State {
  SchemeStart,
  Scheme,
  NoScheme,
  SpecialRelativeOrAuthority,
  PathOrAuthority,
  Relative,
  RelativeSlash,
  SpecialAuthoritySlashes,
  SpecialAuthorityIgnoreSlashes,
  Authority,
  Host,
  Port,
  File,
  FileSlash,
  FileHost,
  PathStart,
  Path,
  OpaquePath,
  Query,
  Fragment,
};

// Lies outside the 0 to 255 that at() returns for real bytes, so a NUL byte in the input is not
// taken for the end.
constexpr int kEof = -1;

bool is_alpha(int c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}
bool is_digit(int c) {
  return c >= '0' && c <= '9';
}
char to_lower(int c) {
  return static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
}

bool is_windows_drive_letter(std::string_view s) {
  return s.size() == 2 && is_alpha(static_cast<unsigned char>(s[0])) &&
         (s[1] == ':' || s[1] == '|');
}

bool is_normalized_windows_drive_letter(std::string_view s) {
  return is_windows_drive_letter(s) && s[1] == ':';
}

// The two characters must end the text or be followed by a delimiter: "C:/x" and "C|" match, "C:x"
// does not.
bool starts_with_windows_drive_letter(std::string_view s) {
  if (s.size() < 2 || !is_windows_drive_letter(s.substr(0, 2))) return false;
  if (s.size() == 2) return true;
  const char c = s[2];
  return c == '/' || c == '\\' || c == '?' || c == '#';
}

bool equals_ignore_case(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (to_lower(static_cast<unsigned char>(a[i])) != to_lower(static_cast<unsigned char>(b[i])))
      return false;
  return true;
}

// An escaped dot counts as a dot, in either letter case, so "%2E" cannot slip past path
// normalization.
bool is_single_dot(std::string_view s) {
  return s == "." || equals_ignore_case(s, "%2e");
}

bool is_double_dot(std::string_view s) {
  return s == ".." || equals_ignore_case(s, ".%2e") || equals_ignore_case(s, "%2e.") ||
         equals_ignore_case(s, "%2e%2e");
}

// Leading and trailing C0 controls and spaces go, then every tab and newline; bytes that are not
// UTF-8 become U+FFFD.
std::string preprocess(std::string_view input) {
  // Trimming both ends first is enough: the outermost bytes left are above 0x20, so removing tabs
  // and newlines from the middle exposes no new space at an end.
  std::size_t begin = 0, end = input.size();
  while (begin < end && static_cast<unsigned char>(input[begin]) <= 0x20) ++begin;
  while (end > begin && static_cast<unsigned char>(input[end - 1]) <= 0x20) --end;
  std::string cleaned;
  cleaned.reserve(end - begin);
  for (std::size_t i = begin; i < end; ++i) {
    const char c = input[i];
    if (c != '\t' && c != '\n' && c != '\r') cleaned.push_back(c);
  }
  return to_valid_utf8(cleaned);
}

}  // namespace

// Runs one parse. It owns neither the input text nor the base, so both must outlive run(), and
// run() moves the finished URL out, so an instance is good for a single call. The base may be
// null; states that read it are entered only after a check.
class Parser {
 public:
  Parser(std::string_view input, const Url* base) : input_(input), base_(base) {}

  tovina::Result<Url> run();

 private:
  int at(std::ptrdiff_t i) const {
    return i >= 0 && static_cast<std::size_t>(i) < input_.size()
               ? static_cast<unsigned char>(input_[static_cast<std::size_t>(i)])
               : kEof;
  }
  // The text after the current byte, for states that look one character ahead. from_pointer
  // includes the current byte.
  std::string_view remaining() const {
    const auto next = static_cast<std::size_t>(pointer_ + 1);
    return next < input_.size() ? input_.substr(next) : std::string_view{};
  }
  std::string_view from_pointer() const {
    const auto here = static_cast<std::size_t>(pointer_);
    return here < input_.size() ? input_.substr(here) : std::string_view{};
  }

  // The scheme is written only through here, which keeps special_ in step with it. Later states
  // read the flag instead of looking the scheme up again.
  void set_scheme(std::string scheme) {
    url_.scheme_ = std::move(scheme);
    special_ = is_special_scheme(url_.scheme_);
  }
  void set_host(Host host) {
    url_.host_kind_ = host.kind;
    url_.host_ = std::move(host.serialized);
  }
  // Empty is not the same as Null: serialize writes "//" for an empty host and leaves it out for a
  // null one.
  void set_empty_host() {
    url_.host_kind_ = HostKind::Empty;
    url_.host_.clear();
  }
  void copy_authority_from_base() {
    url_.username_ = base_->username_;
    url_.password_ = base_->password_;
    url_.host_kind_ = base_->host_kind_;
    url_.host_ = base_->host_;
    url_.port_ = base_->port_;
  }

  std::string_view first_segment(const Url& url) const;
  // The path is one string in which each segment carries its own leading '/', so an empty segment
  // adds a trailing slash.
  void append_segment(std::string_view segment) {
    url_.path_.push_back('/');
    url_.path_.append(segment);
  }
  void shorten_path();

  static tovina::Result<std::string> serialize(const Url& url);

  tovina::Result<void> step(int c);

  // A view into the text that parse keeps alive while run works.
  std::string_view input_;
  const Url* base_;
  Url url_;
  State state_ = State::SchemeStart;
  std::string buffer_;
  bool special_ = false;
  bool at_sign_seen_ = false;
  bool inside_brackets_ = false;
  bool password_token_seen_ = false;
  std::uint32_t port_value_ = 0;
  bool port_digits_ = false;
  // Signed, because stepping back from the first byte gives -1 before the loop in run adds one.
  std::ptrdiff_t pointer_ = 0;
};

// For "/C:/dir" the next slash is at 3, so two characters from index 1 are taken: "C:". An empty
// path gives an empty view.
std::string_view Parser::first_segment(const Url& url) const {
  const std::string_view path = url.path_;
  if (path.empty()) return {};
  const std::size_t next = path.find('/', 1);
  return path.substr(1, next == std::string_view::npos ? std::string_view::npos : next - 1);
}

void Parser::shorten_path() {
  std::string& path = url_.path_;
  const std::size_t last = path.rfind('/');
  if (last == std::string::npos) return;
  // A file URL keeps its drive letter: "file:///C:/.." stays at "C:".
  if (url_.scheme_ == "file" && last == 0 &&
      is_normalized_windows_drive_letter(std::string_view(path).substr(1)))
    return;
  // Cuts the last segment together with its slash: "/a/b" becomes "/a", and "/a" becomes empty.
  path.resize(last);
}

// Handles one byte, or kEof, in the current state. The loop in run moves pointer_ on afterwards,
// so --pointer_ hands the same byte to the next state, and ++pointer_ skips one more.
tovina::Result<void> Parser::step(int c) {
  switch (state_) {
    case State::SchemeStart:
      if (is_alpha(c)) {
        buffer_.push_back(to_lower(c));
        state_ = State::Scheme;
      } else {
        state_ = State::NoScheme;
        --pointer_;
      }
      break;

    case State::Scheme:
      if (is_alpha(c) || is_digit(c) || c == '+' || c == '-' || c == '.') {
        buffer_.push_back(to_lower(c));
      } else if (c == ':') {
        set_scheme(std::move(buffer_));
        // A moved-from string has no guaranteed content, and later states expect an empty buffer.
        buffer_.clear();
        if (url_.scheme_ == "file") {
          state_ = State::File;
        } else if (special_ && base_ && base_->scheme_ == url_.scheme_) {
          state_ = State::SpecialRelativeOrAuthority;
        } else if (special_) {
          state_ = State::SpecialAuthoritySlashes;
        } else if (remaining().starts_with('/')) {
          state_ = State::PathOrAuthority;
          ++pointer_;
        } else {
          url_.opaque_path_ = true;
          state_ = State::OpaquePath;
        }
      } else {
        buffer_.clear();
        state_ = State::NoScheme;
        // No scheme after all, as in "abc/def". The loop's increment takes -1 to 0, so the text is
        // read again from its start as a relative reference.
        pointer_ = -1;
      }
      break;

    case State::NoScheme:
      if (!base_) return fail("relative URL without a base");
      // An opaque path has no segments to resolve against, so just a new fragment can be applied
      // to such a base.
      if (base_->opaque_path_ && c != '#') return fail("relative URL with a cannot-be-a-base base");
      if (base_->opaque_path_) {
        set_scheme(base_->scheme_);
        url_.path_ = base_->path_;
        url_.opaque_path_ = true;
        url_.query_ = base_->query_;
        url_.fragment_ = "";
        state_ = State::Fragment;
      } else if (base_->scheme_ != "file") {
        state_ = State::Relative;
        --pointer_;
      } else {
        state_ = State::File;
        --pointer_;
      }
      break;

    case State::SpecialRelativeOrAuthority:
      // Both slashes are needed to start an authority here; "http:/x" on an http base stays
      // relative.
      if (c == '/' && remaining().starts_with('/')) {
        state_ = State::SpecialAuthorityIgnoreSlashes;
        ++pointer_;
      } else {
        state_ = State::Relative;
        --pointer_;
      }
      break;

    case State::PathOrAuthority:
      if (c == '/') {
        state_ = State::Authority;
      } else {
        state_ = State::Path;
        --pointer_;
      }
      break;

    case State::Relative:
      set_scheme(base_->scheme_);
      if (c == '/' || (special_ && c == '\\')) {
        state_ = State::RelativeSlash;
      } else {
        copy_authority_from_base();
        url_.path_ = base_->path_;
        // The base's query survives when the input is empty or has just a fragment. The base's
        // fragment is not copied.
        url_.query_ = base_->query_;
        if (c == '?') {
          url_.query_ = "";
          state_ = State::Query;
        } else if (c == '#') {
          url_.fragment_ = "";
          state_ = State::Fragment;
        } else if (c != kEof) {
          url_.query_.reset();
          // Against a base path of "/a/b", "c" first leaves "/a", and the Path state then adds
          // "/c".
          shorten_path();
          state_ = State::Path;
          --pointer_;
        }
      }
      break;

    case State::RelativeSlash:
      if (special_ && (c == '/' || c == '\\')) {
        state_ = State::SpecialAuthorityIgnoreSlashes;
      } else if (c == '/') {
        state_ = State::Authority;
      } else {
        // The path is not copied, so one that starts with a slash replaces the base's whole path.
        copy_authority_from_base();
        state_ = State::Path;
        --pointer_;
      }
      break;

    case State::SpecialAuthoritySlashes:
      // Both branches go on to the same state, so a special URL with missing or extra slashes
      // still reaches its host.
      state_ = State::SpecialAuthorityIgnoreSlashes;
      if (c == '/' && remaining().starts_with('/')) {
        ++pointer_;
      } else {
        --pointer_;
      }
      break;

    case State::SpecialAuthorityIgnoreSlashes:
      if (c != '/' && c != '\\') {
        state_ = State::Authority;
        --pointer_;
      }
      break;

    case State::Authority:
      if (c == '@') {
        // An earlier '@' turned out to be part of the credentials, so it is put back in escaped
        // form: "a@b@c" gives the user name "a%40b" and the host "c".
        if (at_sign_seen_) buffer_.insert(0, "%40");
        at_sign_seen_ = true;
        for (char b : buffer_) {
          // Only the first ':' separates the name from the password; later ones belong to the
          // password. The flag is a member so that it holds across several '@'.
          if (b == ':' && !password_token_seen_) {
            password_token_seen_ = true;
            continue;
          }
          append_encoded(password_token_seen_ ? url_.password_ : url_.username_,
                         static_cast<unsigned char>(b), EncodeSet::Userinfo);
        }
        buffer_.clear();
      } else if (c == kEof || c == '/' || c == '?' || c == '#' || (special_ && c == '\\')) {
        // Credentials need a host after them, whatever the scheme.
        if (at_sign_seen_ && buffer_.empty()) return fail("empty host");
        pointer_ -= static_cast<std::ptrdiff_t>(buffer_.size()) + 1;
        buffer_.clear();
        state_ = State::Host;
      } else {
        buffer_.push_back(static_cast<char>(c));
      }
      break;

    case State::Host:
      // Colons inside brackets belong to an IPv6 address and do not start a port.
      if (c == ':' && !inside_brackets_) {
        if (buffer_.empty()) return fail("empty host");
        set_host(TOVINA_TRY(parse_host(buffer_, !special_)));
        buffer_.clear();
        state_ = State::Port;
      } else if (c == kEof || c == '/' || c == '?' || c == '#' || (special_ && c == '\\')) {
        --pointer_;
        if (special_ && buffer_.empty()) return fail("empty host");
        if (buffer_.empty()) {
          set_empty_host();
        } else {
          set_host(TOVINA_TRY(parse_host(buffer_, !special_)));
        }
        buffer_.clear();
        state_ = State::PathStart;
      } else {
        if (c == '[') inside_brackets_ = true;
        if (c == ']') inside_brackets_ = false;
        buffer_.push_back(static_cast<char>(c));
      }
      break;

    case State::Port:
      if (is_digit(c)) {
        // Kept as a value: leading zeros are allowed in any number.
        port_value_ = port_value_ * 10 + static_cast<std::uint32_t>(c - '0');
        port_digits_ = true;
        // Testing after each digit keeps the value small: at most 65535 * 10 + 9 before the next
        // test, so it cannot overflow.
        if (port_value_ > 65535) return fail("invalid port number");
      } else if (c == kEof || c == '/' || c == '?' || c == '#' || (special_ && c == '\\')) {
        if (port_digits_) {
          if (default_port(url_.scheme_) == port_value_) {
            url_.port_.reset();
          } else {
            url_.port_ = static_cast<std::uint16_t>(port_value_);
          }
        }
        state_ = State::PathStart;
        --pointer_;
      } else {
        return fail("invalid port number");
      }
      break;

    case State::File:
      set_scheme("file");
      set_empty_host();
      if (c == '/' || c == '\\') {
        state_ = State::FileSlash;
      } else if (base_ && base_->scheme_ == "file") {
        url_.host_kind_ = base_->host_kind_;
        url_.host_ = base_->host_;
        url_.path_ = base_->path_;
        url_.query_ = base_->query_;
        if (c == '?') {
          url_.query_ = "";
          state_ = State::Query;
        } else if (c == '#') {
          url_.fragment_ = "";
          state_ = State::Fragment;
        } else if (c != kEof) {
          url_.query_.reset();
          // A drive letter in the input makes the path absolute, so the base's path is dropped
          // whole instead of losing its last segment.
          if (!starts_with_windows_drive_letter(from_pointer())) {
            shorten_path();
          } else {
            url_.path_.clear();
          }
          state_ = State::Path;
          --pointer_;
        }
      } else {
        state_ = State::Path;
        --pointer_;
      }
      break;

    case State::FileSlash:
      if (c == '/' || c == '\\') {
        state_ = State::FileHost;
      } else {
        if (base_ && base_->scheme_ == "file") {
          url_.host_kind_ = base_->host_kind_;
          url_.host_ = base_->host_;
          const std::string_view base_first = first_segment(*base_);
          if (!starts_with_windows_drive_letter(from_pointer()) && !base_->path_.empty() &&
              is_normalized_windows_drive_letter(base_first))
            append_segment(base_first);
        }
        state_ = State::Path;
        --pointer_;
      }
      break;

    case State::FileHost:
      if (c == kEof || c == '/' || c == '\\' || c == '?' || c == '#') {
        --pointer_;
        if (is_windows_drive_letter(buffer_)) {
          // The drive letter stays in the buffer and becomes the first path segment.
          state_ = State::Path;
        } else if (buffer_.empty()) {
          set_empty_host();
          state_ = State::PathStart;
        } else {
          Host host = TOVINA_TRY(parse_host(buffer_, !special_));
          // For file URLs "localhost" means the same as no host. The test runs on the parsed form,
          // so other letter cases match too.
          if (host.serialized == "localhost") {
            set_empty_host();
          } else {
            set_host(std::move(host));
          }
          buffer_.clear();
          state_ = State::PathStart;
        }
      } else {
        buffer_.push_back(static_cast<char>(c));
      }
      break;

    case State::PathStart:
      if (special_) {
        state_ = State::Path;
        if (c != '/' && c != '\\') --pointer_;
      } else if (c == '?') {
        url_.query_ = "";
        state_ = State::Query;
      } else if (c == '#') {
        url_.fragment_ = "";
        state_ = State::Fragment;
      } else if (c != kEof) {
        state_ = State::Path;
        if (c != '/') --pointer_;
      }
      break;

    case State::Path: {
      const bool slash = c == '/' || (special_ && c == '\\');
      if (c == kEof || slash || c == '?' || c == '#') {
        if (is_double_dot(buffer_)) {
          shorten_path();
          // A ".." at the end names a directory, so "/a/b/.." gives "/a/". With a slash behind it,
          // the next segment brings the separator.
          if (!slash) append_segment("");
        } else if (is_single_dot(buffer_) && !slash) {
          append_segment("");
        } else if (!is_single_dot(buffer_)) {
          // Only the first segment can be a drive letter, and "C|" is stored as "C:" so that
          // shorten_path recognizes it later.
          if (url_.scheme_ == "file" && url_.path_.empty() && is_windows_drive_letter(buffer_))
            buffer_[1] = ':';
          append_segment(buffer_);
        }
        buffer_.clear();
        if (c == '?') {
          url_.query_ = "";
          state_ = State::Query;
        } else if (c == '#') {
          url_.fragment_ = "";
          state_ = State::Fragment;
        }
      } else {
        append_encoded(buffer_, static_cast<unsigned char>(c), EncodeSet::Path);
      }
      break;
    }

    case State::OpaquePath:
      if (c == '?') {
        url_.query_ = "";
        state_ = State::Query;
      } else if (c == '#') {
        url_.fragment_ = "";
        state_ = State::Fragment;
      } else if (c == ' ') {
        // A space before the query or fragment would be lost to trimming on a reparse.
        const std::string_view rest = remaining();
        // Only the current space is tested, so in a run of spaces just the last one before the
        // delimiter is escaped.
        if (rest.starts_with('?') || rest.starts_with('#')) {
          url_.path_.append("%20");
        } else {
          url_.path_.push_back(' ');
        }
      } else if (c != kEof) {
        append_encoded(url_.path_, static_cast<unsigned char>(c), EncodeSet::C0Control);
      }
      break;

    case State::Query:
      if (c == '#') {
        url_.fragment_ = "";
        state_ = State::Fragment;
      } else if (c != kEof) {
        append_encoded(*url_.query_, static_cast<unsigned char>(c),
                       special_ ? EncodeSet::SpecialQuery : EncodeSet::Query);
      }
      break;

    case State::Fragment:
      // Without this test kEof would be cast to the byte 0xFF and be added to the fragment.
      if (c != kEof)
        append_encoded(*url_.fragment_, static_cast<unsigned char>(c), EncodeSet::Fragment);
      break;
  }
  return {};
}

// Writes the parts in URL order. A present but empty query or fragment still gets its '?' or '#',
// while an empty password leaves out its colon.
tovina::Result<std::string> Parser::serialize(const Url& url) {
  std::string out = url.scheme_;
  out.push_back(':');
  if (url.host_kind_ != HostKind::Null) {
    out += "//";
    if (url.has_credentials()) {
      out += url.username_;
      if (!url.password_.empty()) out += ":" + url.password_;
      out.push_back('@');
    }
    out += url.host_;
    if (url.port_) out.append(":").append(std::to_string(*url.port_));
  } else if (!url.opaque_path_ && url.path_.starts_with("//")) {
    // Without "/." the empty first segment would read as an authority on a reparse.
    out += "/.";
  }
  out += url.path_;
  if (url.query_) out += "?" + *url.query_;
  if (url.fragment_) out += "#" + *url.fragment_;
  if (out.size() > kMaxLength) return fail(kTooLong);
  return out;
}

tovina::Result<Url> Parser::run() {
  const std::size_t n = input_.size();
  for (pointer_ = 0;; ++pointer_) {
    const int c = at(pointer_);
    TOVINA_TRY(step(c));
    // A state may step back from the end to let the next state see it too.
    if (pointer_ >= static_cast<std::ptrdiff_t>(n)) break;
  }
  // Must be built before the move below empties url_.
  url_.href_ = TOVINA_TRY(serialize(url_));
  return std::move(url_);
}

}  // namespace detail

tovina::Result<Url> parse(std::string_view input, const Url* base) {
  if (input.size() > detail::kMaxLength) return fail(detail::kTooLong);
  // Has to be a named local: the parser holds only a view of it until run returns.
  const std::string cleaned = detail::preprocess(input);
  return detail::Parser(cleaned, base).run();
}

}  // namespace tovina::url
