#!/bin/sh
# Builds the qor.setup collection from the source tree and installs it, as a
# user installs a downloaded one, under WORK/collections; the tarball's name
# holds the version galaxy.yml gives, which must be the project's.
#   install_collection.sh SOURCE WORK VERSION
set -eu
source=$1 work=$2 version=$3
rm -rf "$work/collections" "$work/dist"
mkdir -p "$work/dist" "$work/home" "$work/tmp"
ansible-galaxy collection build --output-path "$work/dist" "$source"
ansible-galaxy collection install --offline -p "$work/collections" "$work/dist/qor-setup-$version.tar.gz"
