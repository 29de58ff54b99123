# An archive of src beside the folder -C names, which does not exist.
"$VARKEL" -c x.vka src
