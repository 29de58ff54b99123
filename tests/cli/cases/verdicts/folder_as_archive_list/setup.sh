# A folder named as the archive: every reader refuses it in the same words.
mkdir d
