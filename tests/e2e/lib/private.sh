# The end-to-end tests run side by side, each with a drive and folders of its own: the
# caller's settings (a VEND_DRIVE or VEND_CONFIG of the shell running the tests) would point
# them all at the same files, so none reaches the programs unless the test itself sets it.
#   source "$SOURCE_DIR/tests/e2e/lib/private.sh"   (first thing, before any setting is made)
while read -r name; do unset "$name"; done < <(compgen -e VEND_)
