#!/usr/bin/env python3
"""Checks the app bundle's Info.plist as macOS reads it: a property list whose keys name the bundle, its version,
its executable and icon, and the system it needs.

Usage: check_info_plist.py INFO_PLIST VERSION IDENTIFIER EXECUTABLE ICON MINIMUM_SYSTEM LANGUAGE...
"""

import plistlib
import sys


def main():
    path, version, identifier, executable, icon, minimum_system, *languages = sys.argv[1:]
    with open(path, "rb") as file:
        info = plistlib.load(file, fmt=plistlib.FMT_XML)
    expected = {
        "CFBundleIdentifier": identifier,
        "CFBundleShortVersionString": version,
        "CFBundleVersion": version,
        "CFBundleExecutable": executable,
        "CFBundleIconFile": icon,
        "CFBundlePackageType": "APPL",
        "CFBundleInfoDictionaryVersion": "6.0",
        "LSMinimumSystemVersion": minimum_system,
        "NSHighResolutionCapable": True,
        "CFBundleLocalizations": languages,
    }
    wrong = {key: info.get(key) for key, value in expected.items() if info.get(key) != value}
    if wrong:
        sys.exit(f"{path}: expected {expected}, found {wrong}")
    if not info.get("LSApplicationCategoryType", "").startswith("public.app-category."):
        sys.exit(f"{path}: no application category")
    print(f"{path}: {identifier} {version}, as expected")


if __name__ == "__main__":
    main()
