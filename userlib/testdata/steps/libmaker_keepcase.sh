#!/bin/sh
# Stand-in library maker that installs the library under its name as given,
# capitals and all.
name=$(basename "$4" .desc)
printf 'library' > "$2$name"
