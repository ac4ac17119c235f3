# Sourced by scripts/build and scripts/test: how many jobs they run at once.
# TARNEL_JOBS holds them back on a shared machine; by default every core.
jobs=${TARNEL_JOBS:-$(nproc)}
case "$jobs" in
  ''|*[!0-9]*|0) echo "${0##*/}: TARNEL_JOBS must be a whole number of 1 or more, not '$jobs'" >&2; exit 2 ;;
esac
