# A folder on the way become a link to a folder of the same files: no link
# on the disk is followed, the link is not what the archive holds.
mv t/sub t/real
ln -s real t/sub
