# Sourced: a private gpg home holding the repository's secret key ($1), removed with its agent
# on exit. Sets gpg_home and fingerprint.
gpg_home=$(mktemp -d)
trap 'gpgconf --homedir "$gpg_home" --kill all 2>/dev/null || true; rm -rf "$gpg_home"' EXIT
gpg --homedir "$gpg_home" --batch --quiet --import "$1" 2>/dev/null ||
  { echo "make-release: $1 is no OpenPGP secret key" >&2; exit 2; }
fingerprint=$(gpg --homedir "$gpg_home" --with-colons --list-secret-keys | awk -F: '/^fpr:/ {print $10; exit}')
[[ -n $fingerprint ]] || { echo "make-release: $1 holds no secret key" >&2; exit 2; }
