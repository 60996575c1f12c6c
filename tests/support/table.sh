# Tables of cases for the shell tests: one case a line, fields between "|".
# table_rows TABLE prints each case with its fields trimmed and separated
# by the unit separator (\x1f), blank lines left out:
#   while IFS=$'\x1f' read -r a b c; do ...; done < <(table_rows "$cases")
table_rows() {
  awk -F'|' 'NF > 1 {
    for (i = 1; i <= NF; i++) { gsub(/^[ \t]+|[ \t]+$/, "", $i); printf "%s%s", $i, (i < NF ? "\037" : "\n") }
  }' <<<"$1"
}
