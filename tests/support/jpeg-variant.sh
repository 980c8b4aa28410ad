# Sourced by the test scripts: jpeg_variant JPEG TEXT writes the picture JPEG to standard output
# with a comment segment holding TEXT after its start marker, so that each TEXT gives a file of
# its own content that shows the same picture.
jpeg_variant() {
  local text="variant $2"
  local length=$(( ${#text} + 2 ))
  printf '\xff\xd8\xff\xfe'
  printf "$(printf '\\x%02x\\x%02x' $(( length >> 8 )) $(( length & 255 )))"
  printf '%s' "$text"
  tail -c +3 "$1"
}
