#!/bin/sh
# Runs the program for help2man. The help names the log folder of the copy
# that runs, here the build tree's: the manual states the rule instead.
"$@" | sed -e 's|^Frame logs are written to: .*|Frame logs are written to: enregistrements/ beside the program file when files can be made there and it is not a system program folder (/usr, /bin, /sbin), else ~/.local/share/QUALVEN 2 Compteurs tests/enregistrements.|'
