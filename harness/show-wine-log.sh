# shellcheck shell=sh
# Sourced by the prefix starts: show_wine_log LOG prints what Wine wrote; when that is long (its
# warnings run to thousands of lines), what it wrote on its own and on its error channels, then
# the last of everything.
show_wine_log() {
    lines=$(wc -l <"$1")
    if [ "$lines" -le 60 ]; then
        echo "what Wine wrote:"
        cat "$1"
    else
        echo "what Wine wrote on its own and on its error channels, then the last 40 of its $lines lines:"
        grep -v ':warn:' "$1" || true
        echo "..."
        tail -n 40 "$1"
    fi
}
