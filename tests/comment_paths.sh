#!/usr/bin/env bash
# Every file named in a comment of the sources, the scripts and the build
# files exists: a path from the project's root ("sim/world/menus.h") or from
# the commenting file's own folder, or a bare file name ("menus.h") that some
# file of the project has. Folders named from the root ("tools/plugin_writer")
# exist too.
#   tests/comment_paths.sh [ROOT]    checks ROOT (default: the project)
#   tests/comment_paths.sh --refusals checks that the check refuses what it must
set -euo pipefail
if [ "${1:-}" = --refusals ]; then
  tree=$(mktemp -d)
  trap 'rm -rf "$tree"' EXIT
  mkdir -p "$tree/src/log" "$tree/scripts"
  : >"$tree/src/log/contained.h"
  : >"$tree/scripts/go.sh"
  check() {  # expectation, file, line
    printf '%s\n' "$3" >"$tree/$2"
    if bash "$0" "$tree" >/dev/null 2>&1; then result=passes; else result=fails; fi
    rm -f "$tree/$2"
    [ "$result" = "$1" ] || { echo "FAIL: '$3' in $2 $result"; exit 1; }
  }
  check passes src/a.cpp '// see src/log/contained.h and contained.h'
  check passes src/log/a.cpp '// beside contained.h, as ./contained.h says'
  check passes scripts/b.sh '# run scripts/go.sh, or go.sh'
  check fails src/a.cpp '// see src/log/moved.h'
  check fails src/a.cpp 'int x;  // kept in moved_away.cpp'
  check fails scripts/b.sh '# log/contained.h, from the wrong folder'
  check fails scripts/b.sh '# runs scripts/gone.sh'
  check fails scripts/b.sh 'x=1  # after src/renamed/'
  check fails src/a.cpp '/* names src/log/gone.cpp */'
  check passes src/a.cpp 'const char* p = "src/not/a/comment.h";'
  echo "comment paths: the check refuses what it must"
  exit 0
fi

root=$(cd "${1:-$(dirname "$0")/..}" && pwd)
cd "$root"
find . \( -path ./build -o -path ./dist -o -path ./.git \) -prune -o -type f -print | sed 's|^\./||' | sort |
  perl -e '
    use strict;
    my @files = map { chomp; $_ } <STDIN>;
    my %base = map { (m{([^/]+)$})[0] => 1 } @files;
    my %tops = map { m{^([^/]+)/} ? ($1 => 1) : () } @files;
    my $tops = join "|", map { quotemeta } sort keys %tops;
    my $name = qr{(?:\./)?[A-Za-z0-9_.-]+(?:/[A-Za-z0-9_.-]+)*\.(?:cpp|h|S|sh|cmake|md|in)\b|\b(?:$tops)/[A-Za-z0-9_./-]*[A-Za-z0-9_]};
    my $status = 0;
    for my $f (@files) {
      my $marker;
      if ($f =~ /\.(cpp|h|S|in)$/) { $marker = qr{//|/\*|^\s*\*} }
      elsif ($f =~ /(\.sh|\.cmake|CMakeLists\.txt)$/ || $f =~ m{^\.ci/}) { $marker = qr{(?:^|\s)#} }
      else { next }
      next if $f eq "tests/comment_paths.sh";  # its own examples of names that are not there
      (my $dir = $f) =~ s{/?[^/]*$}{};
      open my $in, "<", $f or die "$f: $!";
      while (my $line = <$in>) {
        next if $line =~ /^\s*#\s*include\b/;
        next unless $line =~ /$marker/;
        my $comment = substr $line, $+[0];
        while ($comment =~ /($name)/g) {
          my $n = $1;
          my $ok = -e $n || ($dir ne "" && -e "$dir/$n") || ($n !~ m{/} && $base{$n});
          next if $ok;
          print "$f:$.: names $n, which is not there\n";
          $status = 1;
        }
      }
    }
    exit $status;
  '
