#!/bin/sh
# Stand-in library maker: called as  /To DIR /NOUNICODEWARNING DESC, it
# records its arguments in its working folder and installs DESC's base name
# in lower case into DIR.
printf '%s\n' "$@" > libmaker_args.txt
name=$(basename "$4" .desc | tr 'A-Z' 'a-z')
printf 'library' > "$2$name"
