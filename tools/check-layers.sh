#!/usr/bin/env bash
# Checks that every source file includes only its own layer and the layers
# below it, and that the plain C++ layers include no Qt:
#
#   common → store → remote → cores → ui → pages → app      (cli beside app, on the cores)
#
# cores: src/terminal, src/files and the CORE sources of each src/admin/<page>
# pages: src/terminal/page, src/files/page and the PAGE sources of each
#        src/admin/<page> (as listed in its CMakeLists.txt)
# An administration page reaches no other page, only src/admin/shared.
# usage: tools/check-layers.sh [REPO_ROOT]
set -uo pipefail
cd "${1:-$(dirname "$0")/..}/src" || exit 2

# Stems of the Qt sources of the administration folders.
declare -A admin_page
for cm in admin/*/CMakeLists.txt; do
  dir=${cm%/CMakeLists.txt}
  for stem in $(sed -n '/PAGE /,/)/p' "$cm" | grep -o '[a-z_]*\.cpp' | sed 's/\.cpp$//'); do
    admin_page[$dir/$stem]=1
  done
done
admin_page[admin/shared/row_list]=1

# layer PATH: sets rank and name of the layer a source path belongs to,
# and area: its admin folder ("admin/cron") or its top folder.
layer() {
  local p=$1 stem=${1%.*}
  case $p in
    common/*) rank=0 name=common ;;
    store/keyring/*) rank=1 name=keyring ;;
    store/*) rank=1 name=store ;;
    remote/*) rank=2 name=remote ;;
    terminal/page/* | files/page/*) rank=5 name=page ;;
    terminal/* | files/*) rank=3 name=core ;;
    admin/*) if [[ -n ${admin_page[$stem]:-} ]]; then rank=5 name=page; else rank=3 name=core; fi ;;
    ui/*) rank=4 name=ui ;;
    app/*) rank=6 name=app ;;
    cli/*) rank=6 name=cli ;;
    *) rank=9 name=unknown ;;
  esac
  if [[ $p == admin/* ]]; then local rest=${p#admin/}; area=admin/${rest%%/*}; else area=${p%%/*}; fi
}

fail=0
while IFS= read -r file; do
  layer "$file"; frank=$rank fname=$name farea=$area
  if [[ $fname =~ ^(common|store|remote|core|cli)$ ]] && grep -q '^[[:space:]]*#[[:space:]]*include[[:space:]]*<Q' "$file"; then
    echo "$file: Qt include in a plain C++ layer ($fname)"; fail=1
  fi
  while IFS= read -r inc; do
    [[ -e $inc ]] || continue  # a system header, or one of the same folder
    layer "$inc"
    ok=1
    if [[ $fname == cli ]]; then
      [[ $name =~ ^(common|store|keyring|remote|core|cli)$ ]] || ok=0
    elif [[ $name == cli || ($name == keyring && ! $fname =~ ^(app|keyring)$) ]]; then
      ok=0
    elif ((rank > frank)); then
      ok=0
    fi
    # Administration folders reach only themselves and the shared one.
    if [[ $area == admin/* && $area != admin/shared && $area != "$farea" && ! $fname =~ ^(app|cli)$ ]]; then ok=0; fi
    # Pages stand side by side; the SSH page uploads drops through the file page.
    if [[ $fname == page && $name == page && $area != "$farea" && $area != admin/shared && ! ($file == terminal/page/* && $inc == files/page/*) ]]; then ok=0; fi
    ((ok)) || { echo "$file ($fname) includes $inc ($name)"; fail=1; }
  done < <(sed -n 's/^[[:space:]]*#[[:space:]]*include[[:space:]]*"\([^"]*\)".*/\1/p' "$file")
done < <(find . -name '*.h' -o -name '*.cpp' | sed 's|^\./||' | sort)

((fail)) && echo "layers: includes that go upwards or sideways (see the table at the top of $0)"
exit $fail
