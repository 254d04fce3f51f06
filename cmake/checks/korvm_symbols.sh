#!/usr/bin/env bash
# The floors of the main module over their object files, as the step before the module links:
#   korvm_symbols.sh NM INCLUDE_DIR --floor NAME OBJECT... [--floor NAME OBJECT...]...
# INCLUDE_DIR holds the floors' include roots (INCLUDE_DIR/korvm_NAME/korvm/korvm/..., see
# korv_include_root): the headers each floor may include. A symbol the objects of one floor use
# and another floor defines must be declared in a header of the defining floor that the using
# floor may include: its own folder, base, the one header of app that base sees, the public
# headers of app, the service headers of another folder. The include checks see only includes;
# this catches what a unit declares by hand (extern "C" int mvl_x(...) in a base unit for a
# function of objects), which compiles and links since every floor is joined in one module. A
# symbol counts as declared where such a header, its comments and texts left out, declares its
# name (a C function's, or the outermost class or namespace of a C++ one): after class, struct,
# union, enum, namespace or using, or after a type and before parameters, an array bound, an
# initializer or the end of the declaration, or as an entry of the late-bound functions' table.
# Every offence is listed, then the check fails.
set -euo pipefail
nm=$1
roots=$2
shift 2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

floors=()
floor=""
while [ $# -gt 0 ]; do
  if [ "$1" = "--floor" ]; then
    floor=$2
    floors+=("$floor")
    : >"$work/$floor.objects"
    shift 2
    continue
  fi
  [ -n "$floor" ] || { echo "korvm_symbols: an object before the first --floor: $1" >&2; exit 2; }
  printf '%s\n' "$1" >>"$work/$floor.objects"
  shift
done

# Each floor's defined symbols (weak ones too) and those it uses without defining them, the
# floors read side by side.
for f in "${floors[@]}"; do
  (
    if [ -s "$work/$f.objects" ]; then
      xargs -d '\n' "$nm" --format=posix --extern-only <"$work/$f.objects" >"$work/$f.nm" 2>/dev/null || true
    else
      : >"$work/$f.nm"
    fi
    awk 'NF >= 2 && $2 !~ /^[Uwv]$/ { print $1 }' "$work/$f.nm" | LC_ALL=C sort -u >"$work/$f.defined"
    awk 'NF >= 2 && $2 ~ /^[Uwv]$/ { print $1 }' "$work/$f.nm" | LC_ALL=C sort -u |
      LC_ALL=C comm -23 - "$work/$f.defined" >"$work/$f.used"
  ) &
done
wait

# Every use across floors: the using floor, the defining one, the symbol.
for f in "${floors[@]}"; do sed "s/^/$f\t/" "$work/$f.defined"; done >"$work/defined"
for f in "${floors[@]}"; do sed "s/^/$f\t/" "$work/$f.used"; done |
  awk -F '\t' -v first="$work/defined" 'FILENAME == first { by[$2] = $1; next }
    ($2 in by) && by[$2] != $1 { print $1 "\t" by[$2] "\t" $2 }' "$work/defined" - >"$work/cross"
[ -s "$work/cross" ] || exit 0

# The word a symbol is declared by: a C function's name, or the outermost class or namespace of
# a C++ one (of "vtable for A" and the like, A), its template arguments and return type left out.
cut -f3 "$work/cross" | c++filt >"$work/names"
sed -E 's/^(vtable|typeinfo|typeinfo name|VTT|construction vtable|guard variable|TLS init function|TLS wrapper function) for //;
        s/^(non-virtual|virtual|covariant return) thunk to //' "$work/names" |
  sed -E ':a; s/<[^<>]*>//g; ta' |
  sed -E 's/\[abi:[^]]*\]//g; s/\(.*$//; s/.* //; s/::.*$//' >"$work/words"

# The names the headers each floor may include declare: "floor folder word".
LC_ALL=C sort -u "$work/words" >"$work/wanted"
for x in "${floors[@]}"; do
  root="$roots/korvm_$x/korvm/korvm"
  [ -d "$root" ] || continue
  find -L "$root" -name '*.h' -print0 |
    xargs -0 -r perl -e '
      my ($wanted, $floor, $root) = splice(@ARGV, 0, 3);
      open(my $w, "<", $wanted) or die "$wanted: $!";
      my @words = map { chomp; quotemeta } <$w>;
      my $name = @words ? join("|", @words) : "(?!)";
      local $/;
      for my $file (@ARGV) {
        open(my $h, "<", $file) or next;
        my $text = <$h>;
        # Comments and texts say nothing of what a header declares.
        $text =~ s{//[^\n]*|/\*.*?\*/|"(?:\\.|[^"\\\n])*"|\x27(?:\\.|[^\x27\\\n])*\x27}{ }gs;
        my ($folder) = $file =~ m{^\Q$root\E/([^/]+)/};
        my %seen;
        # A class, struct, union, enum or namespace of the name, or a using of it.
        $seen{$1} = 1 while $text =~ /\b(?:class|struct|union|enum(?:\s+class)?|namespace|using)\s+(?:\[\[[^\]]*\]\]\s*)?($name)\b/g;
        # A function or variable: the name after its type (not after a keyword that starts an
        # expression, as a call in an inline body has it), a pointer to a function, or an entry
        # of a table of late-bound functions (X("MODULE", name, ...)).
        while ($text =~ /([\w>]+)[\s*&]+($name)\s*[(\[;=]/g) {
          $seen{$2} = 1 unless $1 =~ /^(?:return|else|case|throw|new|delete|sizeof|co_return|co_await|co_yield)$/;
        }
        $seen{$1} = 1 while $text =~ /\(\s*\*\s*($name)\s*\)/g;
        $seen{$1} = 1 while $text =~ /\bX\(\s*,\s*($name)\s*,/g;
        print "$floor\t$folder\t$_\n" for keys %seen;
      }' "$work/wanted" "$x" "$root" || true
done | LC_ALL=C sort -u >"$work/known"

paste "$work/cross" "$work/words" "$work/names" |
  awk -F '\t' -v first="$work/known" 'FILENAME == first { known[$1 "\t" $2 "\t" $3]; next }
    !(($1 "\t" $2 "\t" $4) in known) {
      print "korvm/" $1 " uses " $5 " of korvm/" $2 ", which no header of korvm/" $2 " that korvm/" $1 " may include declares"
    }' "$work/known" - >"$work/faults"
if [ -s "$work/faults" ]; then
  cat "$work/faults" >&2
  echo "Symbols across the floors of the main module: declare them in a header the floor may include (a service header of the folder, or a hook of base), never by hand" >&2
  exit 1
fi
