#!/bin/sh
# Runs the program for help2man. The help names the log folder of the copy
# that runs, here the build tree's, and the station profile of the user who
# builds: the manual states the rules instead.
"$@" | sed -e 's|^Frame logs are written to: .*|Frame logs are written to: enregistrements/ beside the program file when files can be made there and it is not a system program folder (/usr, /bin, /sbin), else ~/.local/share/QUALVEN 2 Compteurs tests/enregistrements.|' \
  -e 's|^Station profile.*|Station profile: the file of --profil, else that of the setting station/profil, else the built-in one (--profil-exemple prints it); --help names the one in use and its SHA-256.|'
