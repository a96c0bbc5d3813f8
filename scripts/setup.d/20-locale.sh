#!/usr/bin/env bash
# A decimal-comma locale for the tests that prove numbers never follow the user's locale.
set -euo pipefail
if locale -a 2>/dev/null | grep -qix 'de_DE.utf8'; then exit 0; fi
SUDO=""; [ "$(id -u)" -eq 0 ] || SUDO=sudo
if command -v localedef >/dev/null 2>&1; then
  $SUDO localedef -i de_DE -f UTF-8 de_DE.UTF-8 || echo "setup: could not generate de_DE.UTF-8 (locale tests will skip)"
fi
exit 0
