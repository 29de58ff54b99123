mv src orig
