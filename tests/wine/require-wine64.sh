# shellcheck shell=sh
# Sourced by the tests that run Wine for x86-64 themselves, with wine64 and wineserver set to the
# paths the build found: where that Wine is missing, the test fails and says why.
if [ -n "${HI_WINE_MISSING:-}" ]; then
    echo "FAILED: this test needs Wine for x86-64, and $HI_WINE_MISSING"
    exit 1
elif [ -z "$wine64" ] || [ -z "$wineserver" ]; then
    echo "FAILED: no Wine for x86-64 here (wine64 and wineserver were not found when the build was configured)"
    exit 1
fi
