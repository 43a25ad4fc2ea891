#!/bin/bash
# The README's "add a language" recipe, followed in a copy of the tree: Italian gets an entry in
# locales/languages.json and a dictionary locales/it.json, and after a build the language
# machinery chooses it: Normalize("it"), LANG=it_IT.UTF-8, the page's locale, its texts.
# Usage: add_language_test.sh SOURCE_ROOT [CXX]
set -euo pipefail
SRC=$(readlink -f "${1:?usage: $0 SOURCE_ROOT [CXX]}")
CXX_ARG=()
[ -n "${2:-}" ] && CXX_ARG=(-DCMAKE_CXX_COMPILER="$2")
TMP=$(mktemp -d /tmp/vd-add-language-XXXXXX)
trap 'rm -rf "$TMP"' EXIT
TREE=$TMP/tree

fail() { echo "FAIL: $*" >&2; exit 1; }

# The parts of the tree the table reaches.
mkdir -p "$TREE/cmake" "$TREE/locales" "$TREE/src/base" "$TREE/src/resources"
cp "$SRC/cmake/Languages.cmake" "$SRC/cmake/EmbedGen.cmake" "$TREE/cmake/"
cp "$SRC"/locales/*.json "$TREE/locales/"
for f in i18n environment text; do cp "$SRC/src/base/$f.h" "$SRC/src/base/$f.cpp" "$TREE/src/base/"; done
cp "$SRC/src/resources/embedded.h" "$SRC/src/resources/embedded.cpp" "$TREE/src/resources/"

# The recipe, step 1: the language's entry in the table.
python3 - "$TREE/locales/languages.json" <<'PY'
import json, sys
path = sys.argv[1]
with open(path, encoding="utf-8") as f:
    table = json.load(f)
assert all(l["code"] != "it" for l in table["languages"]), "it is already in the table"
table["languages"].append({"code": "it", "locale": "it-IT"})
with open(path, "w", encoding="utf-8") as f:
    json.dump(table, f, ensure_ascii=False, indent=2)
PY
# Step 2: its dictionary, every key of en.json (here English with one text in Italian).
KEY='요청 형식이 올바르지 않습니다.'
ITALIAN='Il formato della richiesta non è valido.'
python3 - "$TREE/locales/en.json" "$TREE/locales/it.json" "$KEY" "$ITALIAN" <<'PY'
import json, sys
src, dst, key, text = sys.argv[1:5]
with open(src, encoding="utf-8") as f:
    d = json.load(f)
assert key in d, "the probe's key is not in en.json"
d[key] = text
with open(dst, "w", encoding="utf-8") as f:
    json.dump(d, f, ensure_ascii=False, indent=1)
PY
# Step 3: build (only the language machinery here).
GEN=()
command -v ninja >/dev/null && GEN=(-G Ninja)
cmake -S "$SRC/tests/unit/i18n/recipe" -B "$TMP/build" "${GEN[@]}" -DTREE="$TREE" -DCMAKE_BUILD_TYPE=Debug \
    "${CXX_ARG[@]}" >"$TMP/configure.log" 2>&1 || { cat "$TMP/configure.log"; fail "configure"; }
cmake --build "$TMP/build" -j2 >"$TMP/build.log" 2>&1 || { cat "$TMP/build.log"; fail "build"; }

mapfile -t out < <("$TMP/build/language_probe" it it_IT.UTF-8 "$KEY")
[ "${out[0]}" = it ] || fail "Normalize(\"it\") is \"${out[0]}\", not \"it\""
[ "${out[1]}" = it ] || fail "LANG=it_IT.UTF-8 chose \"${out[1]}\", not \"it\""
[ "${out[2]}" = it-IT ] || fail "the page's locale for it is \"${out[2]}\", not \"it-IT\""
[ "${out[3]}" = "$ITALIAN" ] || fail "the Italian dictionary is not used: \"${out[3]}\""
[[ " ${out[4]}" == *" it "* ]] || fail "kLanguages lacks it: ${out[4]}"
# The languages that were there keep their choice.
mapfile -t de < <("$TMP/build/language_probe" de_AT de_AT.UTF-8 "$KEY")
[ "${de[0]}" = de ] && [ "${de[1]}" = de ] && [ "${de[2]}" = de-DE ] || fail "German changed: ${de[*]}"
mapfile -t zh < <("$TMP/build/language_probe" zh_HK zh_TW.UTF-8 "$KEY")
[ "${zh[0]}" = zh-Hant ] && [ "${zh[1]}" = zh-Hant ] && [ "${zh[2]}" = zh-TW ] || fail "Chinese changed: ${zh[*]}"
echo "ok: it added by the recipe is chosen"
