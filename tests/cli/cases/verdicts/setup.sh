# Archives that every reader must judge alike: unpacking, -O, --list and
# --test agree on what is damaged and what is not.
source "$CASE_DIR/../../../archive_bytes.sh"
