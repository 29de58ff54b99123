# A file with an access ACL and a user.* attribute, a folder with a default
# ACL, and two second names of the file (hard links), one in another folder.
source "$CASE_DIR/../../../archive_bytes.sh"
{
    archive_header 5
    record 'a@a@mode=664 mtime=1733900000 xattr.user.k=AP8= xattr.system.posix_acl_access=AgAAAA==' hello
    record 'd\@d/@mode=755 mtime=1733900000 type=dir xattr.system.posix_acl_default=AgAAAA==' ''
    record 'd\b@d/b@mode=664 mtime=1733900000 hardlink=a' ''
    record 'c@c@mode=664 mtime=1733900000 hardlink=a' ''
    record 'e@e@mode=644 mtime=1733900000' ''
} > x.dat
