#!/usr/bin/env bash
# Checks the folder graph of src/ against the rules of the tree:
#   folder_graph.sh GRAPH_FILE SRC_DIR TESTS_DIR
# GRAPH_FILE comes from folder_graph.cmake (FOLDER TARGET TYPE DEPENDENCY... per line, in the
# order the folders are added). It fails, listing every breach, when
#   - a target links a library of a folder added after its own (an upward dependency, and so
#     any cycle between folders),
#   - a folder outside desktop/ links Qt Widgets, or a folder outside desktop/ and platform/qt
#     links any other Qt module; `hopscope`, the launcher, reaches no Qt library at all,
#   - the folder list of the comment at the head of src/CMakeLists.txt, or the dependencies it
#     gives each folder, differ from the add_subdirectory calls and the libraries' links,
#   - a folder of src/ that holds code is not added, or has no folder of tests under tests/.
set -euo pipefail
graph=$1 src=$2 tests=$3
errors=()

declare -A folder_of rank deps_of
folders=()
while read -r folder target type rest; do
    [ -n "$folder" ] || continue
    folder_of[$target]=$folder
    deps_of[$target]=$rest
    if [ -z "${rank[$folder]:-}" ]; then
        rank[$folder]=${#folders[@]}
        folders+=("$folder")
    fi
done < "$graph"

# The top folder of a folder: the one src/CMakeLists.txt adds (desktop/windows -> desktop).
top_folders=$(sed -nE 's/^add_subdirectory\(([a-z_/]+)\)$/\1/p' "$src/CMakeLists.txt")
top_of() {
    local f=$1 best="" t
    for t in $top_folders; do
        if [ "$f" = "$t" ] || [[ "$f" == "$t"/* ]]; then [ ${#t} -gt ${#best} ] && best=$t; fi
    done
    echo "$best"
}

declare -A top_deps
for target in "${!folder_of[@]}"; do
    folder=${folder_of[$target]}
    top=$(top_of "$folder")
    [ -n "$top" ] || errors+=("$target in src/$folder: its folder is not added by src/CMakeLists.txt")
    for dep in ${deps_of[$target]}; do
        dep=${dep#\$<LINK_ONLY:}; dep=${dep%>}
        if [ -n "${folder_of[$dep]:-}" ]; then
            dep_folder=${folder_of[$dep]}
            if [ "${rank[$dep_folder]}" -gt "${rank[$folder]}" ]; then
                errors+=("$target (src/$folder) links $dep of src/$dep_folder, a folder added after it")
            fi
            dep_top=$(top_of "$dep_folder")
            [ "$dep_top" = "$top" ] || top_deps[$top]+=" $dep_top"
        elif [[ "$dep" == Qt6::Widgets ]]; then
            [[ "$folder" == desktop || "$folder" == desktop/* ]] ||
                errors+=("$target (src/$folder) links Qt Widgets, which only src/desktop may")
        elif [[ "$dep" == Qt6::* ]]; then
            [[ "$folder" == desktop || "$folder" == desktop/* || "$folder" == platform/qt ]] ||
                errors+=("$target (src/$folder) links $dep, which only src/desktop and src/platform/qt may")
        fi
    done
done

# Everything `hopscope` reaches, through every link.
declare -A seen
reach() {
    local t=$1 d
    [ -z "${seen[$t]:-}" ] || return 0
    seen[$t]=1
    for d in ${deps_of[$t]:-}; do
        d=${d#\$<LINK_ONLY:}; d=${d%>}
        [[ "$d" == Qt6::* ]] && errors+=("hopscope reaches $d (through $t): the launcher must not load Qt")
        [ -n "${folder_of[$d]:-}" ] && reach "$d"
    done
    return 0
}
[ -n "${folder_of[hopscope]:-}" ] && reach hopscope

# The comment's folder lines: "#   FOLDER  <- DEP, DEP" (or "<- nothing") in the order added.
comment=$(sed -nE 's/^#   ([a-z_/]+) +<- (.*)$/\1|\2/p' "$src/CMakeLists.txt")
comment_folders=$(echo "$comment" | cut -d'|' -f1 | tr '\n' ' ')
added=$(echo $top_folders | tr '\n' ' ')
[ "$(echo $comment_folders)" = "$(echo $added)" ] ||
    errors+=("src/CMakeLists.txt: its comment lists the folders \"$(echo $comment_folders)\" but adds \"$(echo $added)\"")
while IFS='|' read -r folder said; do
    [ -n "$folder" ] || continue
    want=$(for d in ${top_deps[$folder]:-}; do echo "$d"; done | sort -u | tr '\n' ' ')
    said=$(echo "$said" | tr ',' ' ')
    [ "$said" = "nothing" ] && said=""
    got=$(for d in $said; do echo "$d"; done | sort -u | tr '\n' ' ')
    [ "$want" = "$got" ] ||
        errors+=("src/CMakeLists.txt: the comment says $folder <- $(echo $got), but its libraries link $(echo ${want:-nothing})")
done <<< "$comment"

# Every folder of src/ with code is added and has its tests' folder.
while read -r dir; do
    rel=${dir#"$src"/}
    [ -n "$(find "$dir" -maxdepth 1 \( -name '*.cpp' -o -name '*.h' \) -print -quit)" ] || continue
    [ -n "${rank[$rel]:-}" ] || errors+=("src/$rel holds code but defines no target that CMake adds")
    [ -d "$tests/$rel" ] || errors+=("src/$rel has no tests/$rel")
done < <(find "$src" -mindepth 1 -type d | sort)

if [ ${#errors[@]} -gt 0 ]; then
    printf '%s\n' "${errors[@]}" >&2
    exit 1
fi
echo "${#folders[@]} folders, ${#folder_of[@]} targets: no folder links one added after it, Qt stays in" \
     "desktop/ and platform/qt, src/CMakeLists.txt's comment matches, tests/ mirrors src/"
