/*
 * Builds a fixture home tree in a single call, taking the sizes as bytes. Each sized file goes
 * through one local lambda that hands the fixture's writeUniqueFile either its listed size or the
 * fileBytes override. The backup copies and the two project manifests are written with writeFile
 * instead. So their contents are exact: read back from an existing file, or a short literal. The
 * Trash entry is a file plus an info record, the two parts a Trash listing reads.
 */
#pragma once
// A home folder as people have them, with files big enough for every
// category: long names, a name that isn't UTF-8, a name with markup, copies,
// build folders, caches and a Trash. `fileBytes` overrides every file's size
// (small files where only the names matter).
#include "support/Fixture.h"

#include <cstdint>
#include <optional>
#include <string>

namespace tarnwick::test {

inline void buildRealisticHome(const std::string& home, std::optional<int64_t> fileBytes = std::nullopt)
{
    // Every sized file passes through here, so one fileBytes value reaches them all. For example,
    // fileBytes 1 turns the 70'000'000-byte video into a one-byte file, and the copies below
    // shrink with the picture they read.
    auto write = [&](const std::string& path, int64_t bytes) { writeUniqueFile(path, fileBytes.value_or(bytes)); };
    const std::string longName = "Family holiday in the mountains, summer 2023 — full uncut recording from the "
                                 "second camera, exported in the highest quality";
    write(home + "/Videos/" + longName + ".mov", 70'000'000);
    write(home + "/Videos/Conference talk.mkv", 45'000'000);
    write(home + "/VMs/Windows 11 development machine.vhdx", 60'000'000);
    write(home + "/VMs/debian-12.qcow2", 58'000'000);
    write(home + "/Documents/Projects/Client work/2024/Archive/very/deep/folder/structure/backup.sqlite", 55'000'000);
    write(home + "/Documents/sensor readings 2019-2024.csv", 51'000'000);
    write(home + "/Downloads/caf\xe9 menu scans.dmg", 25'000'000);
    write(home + "/Downloads/<b>Installer<b> for Some App 2.1.dmg", 24'000'000);
    write(home + "/Downloads/" + longName + " (photos).zip", 30'000'000);
    write(home + "/Downloads/ubuntu-24.04-desktop-amd64.iso", 40'000'000);
    write(home + "/Pictures/raw/IMG_0001.dng", 22'000'000);
    // Creates the parents of a placeholder leaf x, so the Backups/2024 folder exists before the
    // copy below is written into it.
    makeParents(home + "/Backups/2024/x");
    // Byte-for-byte copies of the raw picture, read back after it was written, so both match it in
    // size and content whatever fileBytes is.
    writeFile(home + "/Backups/2024/IMG_0001 copy.dng", readFile(home + "/Pictures/raw/IMG_0001.dng"));
    writeFile(home + "/Backups/old phone/" + longName + " IMG_0001.dng", readFile(home + "/Pictures/raw/IMG_0001.dng"));
    write(home + "/.cache/pip/http/wheels.bin", 60'000'000);
    write(home + "/.npm/_cacache/content-v2/sha512/blob", 55'000'000);
    write(home + "/.cargo/registry/cache/crates.bin", 52'000'000);
    // The manifests beside node_modules and target are tiny literal files, written apart from
    // fileBytes.
    writeFile(home + "/Projects/web-app/package.json", "{}");
    write(home + "/Projects/web-app/node_modules/react/index.js", 55'000'000);
    writeFile(home + "/Projects/rust-tool/Cargo.toml", "[package]\n");
    write(home + "/Projects/rust-tool/target/debug/rust-tool", 60'000'000);
    // The Trash holds both halves: the file under files and its .trashinfo record under info, with
    // the Path and DeletionDate lines of the freedesktop Trash layout.
    write(home + "/.local/share/Trash/files/old backup.iso", 15'000'000);
    writeFile(home + "/.local/share/Trash/info/old backup.iso.trashinfo",
              "[Trash Info]\nPath=/old backup.iso\nDeletionDate=2024-01-01T10:00:00\n");
}

} // namespace tarnwick::test
