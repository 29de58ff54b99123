# Records that unpacking would refuse or could not make, each a problem of
# --test at its byte offset; the output folder's own record and a removed
# leading '/' are none.
source "$CASE_DIR/../../../archive_bytes.sh"
{ archive_header 13
  record 'good.txt' 'ok'
  record '' 'no name'
  record '.' 'a dot'
  record 'a\.' 'in a folder'
  record '\' 'root'
  record 'C:\' 'drive'
  record 'dir\' 'data under a folder name'
  record '..\x' 'climbs'
  record 'x@../x' 'climbs by its exact name'
  record 'l@l@type=link' ''
  record '.@./@type=dir' ''
  record 'C:\abs@/abs' 'absolute'
  record 'bad@bad@mode=9z' 'x'
} > x.dat
