# Shared by the scripts that build libraries from Debian's own source packages (build-mingw-deps,
# build-libcxx-deps); sourced, not run. The caller defines log MESSAGE (to standard error).

# source_known PACKAGE VERSION: whether apt can fetch that exact source package.
source_known() {
    local versions
    versions=$(apt-cache showsrc --only-source "$1" 2>/dev/null | grep '^Version:') || return 1
    grep -qx "Version: $2" <<<"$versions"
}

# Adds deb-src entries for the Debian mirrors this machine already uses, for this release only.
add_source_entries() {
    local codename entries=/etc/apt/sources.list.d/ostrelle-deb-src
    codename=$(. /etc/os-release && echo "$VERSION_CODENAME")
    if [[ $(id -u) -ne 0 ]]; then
        log "apt has no source entry for these versions; as root this script adds one (deb-src for the same mirror)"
        exit 1
    fi
    log "adding deb-src entries for the mirrors of $codename"
    local one_line=() deb822=() file
    for file in /etc/apt/sources.list /etc/apt/sources.list.d/*.list; do
        [[ -f $file && $file != "$entries.list" ]] && one_line+=("$file")
    done
    for file in /etc/apt/sources.list.d/*.sources; do
        [[ -f $file && $file != "$entries.sources" ]] && deb822+=("$file")
    done
    # One-line format: the same lines with deb-src.
    awk -v codename="$codename" '$1 == "deb" && $0 ~ codename { $1 = "deb-src"; print }' \
        /dev/null ${one_line[@]+"${one_line[@]}"} >"$entries.list.new"
    # deb822 format: each stanza of type deb for this release, as deb-src.
    awk -v codename="$codename" '
        function flush() { if (keep) printf "%s\n", text; text = ""; keep = 0; types = 0 }
        FNR == 1 { flush() }
        /^[[:space:]]*$/ { flush(); next }
        /^#/ { next }
        /^Types:/ { types = ($0 ~ /[: ]deb( |$)/); text = text "Types: deb-src\n"; next }
        /^Suites:/ { if (types && $0 ~ codename) keep = 1 }
        { text = text $0 "\n" }
        END { flush() }' /dev/null ${deb822[@]+"${deb822[@]}"} >"$entries.sources.new"
    for file in "$entries.list" "$entries.sources"; do
        if [[ -s $file.new ]]; then mv "$file.new" "$file"; else rm -f "$file.new"; fi
    done
    apt-get update -q >&2
}

# require_sources "NAME VERSION"...: makes sure apt can fetch each source package, adding deb-src entries once if
# needed; stops with the version the mirror now carries when one is gone.
require_sources() {
    local package name version
    for package in "$@"; do
        read -r name version <<<"$package"
        source_known "$name" "$version" || {
            add_source_entries
            break
        }
    done
    for package in "$@"; do
        read -r name version <<<"$package"
        if ! source_known "$name" "$version"; then
            log "the mirror no longer offers $name $version: $(apt-cache showsrc --only-source "$name" | grep ^Version:)"
            log "update the version named at the top of this script to the one this release now carries"
            exit 1
        fi
    done
}

# require_host_packages "NAME VERSION"...: stops unless each host package is installed in exactly that version.
require_host_packages() {
    local package name version installed
    for package in "$@"; do
        read -r name version <<<"$package"
        installed=$(dpkg-query -W -f='${Version}' "$name" 2>/dev/null || true)
        if [[ $installed != "$version" ]]; then
            log "needs the host package $name $version (installed: ${installed:-none})"
            exit 1
        fi
    done
}

# fetch_upstream_tarball PACKAGE VERSION: downloads the source package's upstream tarball into the current folder,
# checked against the source package's own checksum, and prints its name. Only the tarball is needed where Debian's
# part changes the build, not the code; the mirror may lack the Debian part.
fetch_upstream_tarball() {
    local name=$1 version=$2 tarball expected
    apt-get source -q --download-only "$name=$version" >apt-source.log 2>&1 || true
    tarball=$(awk -v prefix="${name}_${version%-*}.orig.tar." '/^Checksums-Sha256:/ { on = 1; next }
                                                             /^[^ ]/ { on = 0 }
                                                             on && index($3, prefix) == 1 { print $3 }' ./*.dsc \
        2>/dev/null | head -1)
    expected=$(awk -v file="$tarball" '/^Checksums-Sha256:/ { on = 1; next } /^[^ ]/ { on = 0 }
                                       on && $3 == file { print $1 }' ./*.dsc 2>/dev/null)
    if [[ -z $tarball || -z $expected || ! -f $tarball ]] || ! sha256sum -c <<<"$expected  $tarball" >/dev/null; then
        tail -20 apt-source.log >&2
        log "could not fetch the upstream tarball of $name $version"
        return 1
    fi
    echo "$tarball"
}
