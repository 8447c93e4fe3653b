// Pins every row of the knowledge tables: a changed character in any text,
// kind, safety, symbol or position fails here.
#include "Tarnwick/engine/DiskKnowledge.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

namespace tarnwick::engine {
namespace {

// Mirror of one DiskKnowledge::pathRules entry, compared field by field; what, by and loss are the
// three explanation texts.
struct ExpectedPathRule {
    std::string relPath, name;
    Safety safety;
    std::string icon;
    bool listChildren;
    std::string what, by, loss;
};

// Compared by index against pathRules, so the 32 rows must stay in exactly this order, from
// DerivedData as row 1 to Library/Caches as row 32. Inserting a row shifts every later one, and
// the size check fails first. Names repeat (four device-symbol rows, three rows with one cache
// name), so a row is identified by its position, traced as row i+1, and not by its name. Two rows
// are risky, eight are caution and the rest are safe.
const std::vector<ExpectedPathRule> expectedPathRules{
    {"Library/Developer/Xcode/DerivedData", "Xcode build cache", Safety::safe, "hammer", true,
     "Intermediate build products, indexes and compiled modules for one Xcode project.",
     "Xcode, every time you build or index a project.",
     "Nothing permanent. The next build of this project is a full (slower) rebuild and indexing restarts."},
    {"Library/Developer/Xcode/Archives", "Xcode archives", Safety::caution, "archivebox", true,
     "Archived app builds (.xcarchive) with their dSYM debug symbols, made with Product › Archive.",
     "Xcode when you archive for TestFlight / App Store / Ad Hoc distribution.",
     "You can no longer re-export those exact builds or symbolicate their crash reports locally (App Store Connect keeps uploaded symbols)."},
    {"Library/Developer/Xcode/iOS DeviceSupport", "Device debug symbols", Safety::safe, "iphone", true,
     "System symbols Xcode copied from an iPhone/iPad running this iOS version, used for on-device debugging.",
     "Xcode, the first time you connect a device with a new iOS version.",
     "Nothing. Xcode re-copies them (a few minutes) next time you debug on a device with that version."},
    {"Library/Developer/Xcode/watchOS DeviceSupport", "Device debug symbols", Safety::safe, "applewatch", true,
     "Symbols copied from an Apple Watch for debugging.",
     "Xcode when debugging on a watch.",
     "Nothing; re-copied on next watch debug session."},
    {"Library/Developer/Xcode/visionOS DeviceSupport", "Device debug symbols", Safety::safe, "visionpro", true,
     "Symbols copied from a Vision Pro for debugging.",
     "Xcode.",
     "Nothing; re-copied when needed."},
    {"Library/Developer/Xcode/tvOS DeviceSupport", "Device debug symbols", Safety::safe, "appletv", true,
     "Symbols copied from an Apple TV for debugging.",
     "Xcode.",
     "Nothing; re-copied when needed."},
    {"Library/Developer/Xcode/UserData/Previews", "SwiftUI Preview data", Safety::safe, "eye", false,
     "Hidden simulators and builds used to render SwiftUI #Previews.",
     "Xcode Previews canvas.",
     "Nothing; previews rebuild on next use (first preview is slower)."},
    {"Library/Developer/CoreSimulator/Caches", "Simulator caches", Safety::safe, "iphone.gen3", false,
     "dyld shared caches and other runtime caches for iOS simulators.",
     "CoreSimulator when booting simulators.",
     "Nothing; regenerated on next simulator boot (first boot is slower)."},
    {"Library/Developer/XCTestDevices", "Test clone simulators", Safety::safe, "checkmark.diamond", false,
     "Cloned simulators Xcode creates to run tests in parallel.",
     "Xcode parallel testing.",
     "Nothing; clones are recreated when you run tests in parallel again."},
    {"Library/Logs", "Logs", Safety::safe, "doc.text.magnifyingglass", false,
     "Diagnostic reports, crash logs and app log files.",
     "macOS and apps.",
     "Old crash/diagnostic history. Nothing that apps need to run."},
    {".npm/_cacache", "npm cache", Safety::safe, "shippingbox", false,
     "Every npm package tarball you ever installed, cached globally.",
     "npm install.",
     "Nothing; packages re-download on the next install (needs internet)."},
    {"Library/pnpm/store", "pnpm store", Safety::safe, "shippingbox", false,
     "pnpm's content-addressed package store shared by all projects.",
     "pnpm install.",
     "Projects need `pnpm install` again; packages re-download."},
    {".bun/install/cache", "Bun cache", Safety::safe, "shippingbox", false,
     "Bun's global package cache.",
     "bun install.",
     "Nothing; re-downloaded on next install."},
    {".gradle/caches", "Gradle cache", Safety::safe, "cube", false,
     "Downloaded dependencies and build cache for Gradle/Android builds.",
     "Gradle (Android Studio, ./gradlew).",
     "Next Android/Gradle build re-downloads dependencies and is slower."},
    {".gradle/wrapper/dists", "Gradle distributions", Safety::safe, "cube", false,
     "Full Gradle versions downloaded by project wrappers.",
     "./gradlew.",
     "Each project re-downloads its Gradle version on next build."},
    {".m2/repository", "Maven repository", Safety::safe, "cube", false,
     "Java/Kotlin dependencies downloaded by Maven.",
     "mvn / IntelliJ.",
     "Re-downloaded on next build."},
    {".cocoapods/repos", "CocoaPods specs", Safety::safe, "cube.box", false,
     "A git clone of the CocoaPods spec repository.",
     "pod install / pod repo update.",
     "Re-cloned on next `pod install` (slow, needs internet)."},
    {".cargo/registry", "Cargo registry", Safety::safe, "gearshape.2", false,
     "Rust crate sources and index.",
     "cargo build.",
     "Crates re-download on next build."},
    {"go/pkg/mod", "Go module cache", Safety::safe, "gearshape.2", false,
     "Downloaded Go modules.",
     "go build / go mod download.",
     "Modules re-download on next build."},
    {".pub-cache", "Dart/Flutter packages", Safety::caution, "bird", false,
     "Packages downloaded by `flutter pub get`.",
     "Flutter / Dart.",
     "Re-downloaded with `flutter pub get`; globally activated tools need reactivation."},
    {".android/avd", "Android emulators", Safety::caution, "candybarphone", true,
     "Android Virtual Devices and their disk images, including apps and data inside them.",
     "Android Studio Device Manager.",
     "These emulators and everything installed in them. You can recreate them in Android Studio."},
    {"Library/Android/sdk/system-images", "Android system images", Safety::caution, "candybarphone", true,
     "OS images used to create Android emulators.",
     "Android Studio SDK Manager.",
     "Must re-download from SDK Manager before creating emulators of that version."},
    {".cache", "Tool cache", Safety::caution, "terminal", true,
     "Shared cache folder used by command-line tools (pip, uv, Hugging Face, pre-commit…).",
     "Command-line developer tools.",
     "Usually just re-downloads. AI model caches can be many GB to download again."},
    {".ollama/models", "Ollama AI models", Safety::caution, "brain", false,
     "Local language models pulled with Ollama.",
     "ollama pull / ollama run.",
     "Every model must be pulled again (often several GB each)."},
    {".rustup/toolchains", "Rust toolchains", Safety::caution, "gearshape.2", true,
     "Installed Rust compiler versions.",
     "rustup.",
     "Rust stops working until you `rustup install` again."},
    {".nvm/versions/node", "Node.js versions", Safety::caution, "hexagon", true,
     "Node versions installed with nvm, plus their global npm packages.",
     "nvm install.",
     "That Node version and its global packages; reinstall with nvm."},
    {"Library/Application Support/Code/Cache", "VS Code cache", Safety::safe, "chevron.left.forwardslash.chevron.right", false,
     "Web cache for VS Code's Electron UI.",
     "Visual Studio Code.",
     "Nothing."},
    {"Library/Application Support/Code/CachedData", "VS Code cache", Safety::safe, "chevron.left.forwardslash.chevron.right", false,
     "Compiled code cache from old VS Code versions.",
     "Visual Studio Code.",
     "Nothing; VS Code rebuilds it."},
    {"Library/Application Support/Code/CachedExtensionVSIXs", "VS Code cache", Safety::safe, "chevron.left.forwardslash.chevron.right", false,
     "Downloaded extension installers.",
     "Visual Studio Code.",
     "Nothing."},
    {"Library/Containers/com.docker.docker/Data/vms", "Docker VM disk", Safety::risky, "shippingbox.circle", false,
     "Docker Desktop's virtual disk holding ALL images, containers and volumes.",
     "Docker Desktop.",
     "Every Docker image, container and volume — including databases stored in volumes. Prefer `docker system prune` or Docker's own 'Clean / Purge data'."},
    {"Library/Application Support/MobileSync/Backup", "iPhone/iPad backup", Safety::risky, "iphone.and.arrow.forward", true,
     "A full local backup of an iPhone or iPad made through Finder.",
     "Finder when you back up a device to this Mac.",
     "This backup — photos, messages and app data in it — unless you also back up to iCloud."},
    {"Library/Caches", "App cache", Safety::safe, "internaldrive", true,
     "Temporary data an app keeps so it loads faster (downloads, thumbnails, web data).",
     "The app named in the folder.",
     "Nothing important — the app regenerates it. It may be slower the first time."},
};

// Only the key, text and safety of a cache hint are pinned, and the test looks each hint up by its
// key.
struct ExpectedCacheHint {
    std::string key, what;
    Safety safety;
};

// Row order here is free because hints are found by key. Two rows are caution and every other row
// is safe. Keys are compared as written, case included.
const std::vector<ExpectedCacheHint> expectedCacheHints{
    {"com.apple.dt.Xcode", "Xcode's download & documentation cache.", Safety::safe},
    {"Homebrew", "Downloaded Homebrew bottles and source tarballs. `brew cleanup` removes the same.", Safety::safe},
    {"CocoaPods", "Downloaded pod sources.", Safety::safe},
    {"pip", "Python packages downloaded by pip.", Safety::safe},
    {"uv", "Python packages cached by uv.", Safety::safe},
    {"pypoetry", "Poetry package cache.", Safety::safe},
    {"Yarn", "Yarn's global package cache.", Safety::safe},
    {"ms-playwright", "Browsers downloaded by Playwright for automated testing — re-download with `npx playwright install`.", Safety::safe},
    {"org.swift.swiftpm", "Swift Package Manager repository clones.", Safety::safe},
    {"node-gyp", "Node.js headers for building native modules.", Safety::safe},
    {"typescript", "TypeScript type-definitions cache.", Safety::safe},
    {"go-build", "Go build cache.", Safety::safe},
    {"JetBrains", "Indexes and caches for IntelliJ / Android Studio / PyCharm.", Safety::safe},
    {"Google", "Chrome's web cache.", Safety::safe},
    {"com.spotify.client", "Spotify's stream cache — may include songs downloaded for offline listening.", Safety::caution},
    {"huggingface", "AI models and datasets downloaded from Hugging Face — can be many GB to re-download.", Safety::caution},
    {"pre-commit", "Environments for git pre-commit hooks.", Safety::safe},
    {"electron", "Electron binaries downloaded during builds.", Safety::safe},
    {"Cypress", "Cypress test-runner binaries.", Safety::safe},
    {"deno", "Deno module cache.", Safety::safe},
    {"bazel", "Bazel build outputs.", Safety::safe},
};

// markers lists file names, and markerInside is a plain flag compared as-is.
struct ExpectedArtifactRule {
    std::string dirName;
    std::vector<std::string> markers;
    bool markerInside;
    std::string kind;
    Safety safety;
    std::string icon, what, by, loss;
};

// Compared by index with artifactRules, so the order of the 16 rows is pinned. Two rows have empty
// marker lists, and only the two virtual-environment rows set markerInside, both keyed on the same
// marker file. Markers are shared: five rows use package.json, and the build and .gradle rows
// share the same four marker names.
const std::vector<ExpectedArtifactRule> expectedArtifactRules{
    {"node_modules", {"package.json"}, false, "node_modules", Safety::safe, "shippingbox",
     "JavaScript dependencies installed for this project.",
     "npm / yarn / pnpm install.",
     "The project won't run until you run `npm install` (or yarn/pnpm) again."},
    {".build", {"Package.swift"}, false, "SwiftPM build", Safety::safe, "swift",
     "Swift Package Manager build products and checkouts.",
     "swift build / Xcode packages.",
     "Next `swift build` is a full rebuild."},
    {"Pods", {"Podfile"}, false, "CocoaPods", Safety::safe, "cube.box",
     "Third-party pods installed into this iOS project.",
     "pod install.",
     "Run `pod install` before building again."},
    {"DerivedData", {}, false, "Xcode build cache", Safety::safe, "hammer",
     "Project-local Xcode build products.",
     "Xcode / xcodebuild with a custom DerivedData path.",
     "Next build is a full rebuild."},
    {"build", {"build.gradle", "build.gradle.kts", "pubspec.yaml", "CMakeLists.txt", "settings.gradle", "settings.gradle.kts"}, false, "Build output", Safety::safe, "hammer",
     "Compiled output of a Gradle / Flutter / CMake build.",
     "The project's build tool.",
     "Next build is a full rebuild."},
    {"target", {"Cargo.toml", "pom.xml"}, false, "Build output", Safety::safe, "hammer",
     "Rust (cargo) or Maven build output.",
     "cargo build / mvn.",
     "Next build is a full rebuild."},
    {".gradle", {"build.gradle", "build.gradle.kts", "settings.gradle", "settings.gradle.kts"}, false, "Gradle project cache", Safety::safe, "cube",
     "Per-project Gradle state.",
     "Gradle.",
     "Nothing; recreated on next build."},
    {".next", {"package.json"}, false, "Next.js build", Safety::safe, "hammer",
     "Next.js dev/production build cache.",
     "next dev / next build.",
     "Next start is slower."},
    {".nuxt", {"package.json"}, false, "Nuxt build", Safety::safe, "hammer",
     "Nuxt build output.",
     "nuxt dev / build.",
     "Nothing; regenerated."},
    {".turbo", {"package.json"}, false, "Turborepo cache", Safety::safe, "hammer",
     "Turborepo task cache.",
     "turbo.",
     "Cached tasks re-run."},
    {".parcel-cache", {"package.json"}, false, "Parcel cache", Safety::safe, "hammer",
     "Parcel bundler cache.",
     "parcel.",
     "Nothing."},
    {".angular", {"angular.json"}, false, "Angular cache", Safety::safe, "hammer",
     "Angular CLI build cache.",
     "ng build / serve.",
     "Nothing."},
    {".dart_tool", {"pubspec.yaml"}, false, "Dart tool cache", Safety::safe, "bird",
     "Flutter/Dart generated tooling files.",
     "flutter pub get.",
     "Run `flutter pub get` again."},
    {".venv", {"pyvenv.cfg"}, true, "Python virtualenv", Safety::caution, "terminal",
     "An isolated Python environment with installed packages.",
     "python -m venv / uv / poetry.",
     "Recreate it and reinstall requirements (pip install -r requirements.txt)."},
    {"venv", {"pyvenv.cfg"}, true, "Python virtualenv", Safety::caution, "terminal",
     "An isolated Python environment with installed packages.",
     "python -m venv.",
     "Recreate it and reinstall requirements."},
    {".terraform", {}, false, "Terraform providers", Safety::safe, "cloud",
     "Downloaded Terraform providers & modules.",
     "terraform init.",
     "Run `terraform init` again."},
};

// One row per classification, and every extension in a row must map to the same kind, texts,
// safety and icon.
struct ExpectedFileType {
    std::vector<std::string> extensions;
    std::string kind;
    Safety safety;
    std::string icon, what, loss;
};

// Checked through fileType one extension at a time, so row order does not matter, and no extension
// appears in two rows. Extensions are given without a leading dot. All 18 archive extensions
// pinned in ArchiveExtensions appear in the first seven rows; the sparse-image row is a disk image
// that stays out of that set.
const std::vector<ExpectedFileType> expectedFileTypes{
    {{"dmg"}, "Disk image installer", Safety::safe, "opticaldiscdrive",
     "A disk image, usually an app installer you downloaded and opened once.",
     "The installer. If the app is already in /Applications you lose nothing — you can re-download it."},
    // Linux packages are installers too, and the row's text names no system.
    {{"pkg", "mpkg", "deb", "rpm"}, "Installer package", Safety::safe, "shippingbox",
     "An installer package.",
     "The installer only; installed software stays."},
    {{"xip"}, "Xcode archive", Safety::safe, "shippingbox",
     "A signed archive, typically an Xcode download.",
     "The download only. If Xcode is installed it's not needed."},
    {{"zip", "rar", "7z", "tar", "gz", "tgz", "bz2", "xz"}, "Compressed archive", Safety::caution, "doc.zipper",
     "A compressed archive. Often already extracted next to it.",
     "The archive. If you extracted it, the extracted copy remains."},
    {{"iso"}, "Disc image", Safety::caution, "opticaldisc",
     "A CD/DVD/OS disc image (e.g. Linux or Windows installer).",
     "The image; re-download if you need to reinstall that OS."},
    {{"ipa"}, "iOS app build", Safety::caution, "iphone",
     "An exported iOS app package.",
     "That build — re-export from Xcode/archives if needed."},
    {{"apk", "aab"}, "Android app build", Safety::caution, "candybarphone",
     "An Android app package.",
     "That build — rebuild from the project if needed."},
    {{"mov", "mp4", "m4v", "mkv", "avi", "webm", "mts", "hevc"}, "Video", Safety::caution, "film",
     "A video file (screen recordings and exports are often huge).",
     "This video permanently unless it's backed up elsewhere."},
    {{"wav", "aif", "aiff", "flac", "caf"}, "Uncompressed audio", Safety::caution, "waveform",
     "A large audio recording.",
     "This recording unless backed up."},
    {{"psd", "psb", "tif", "tiff", "raw", "cr2", "nef", "arw", "dng"}, "Image / design file", Safety::risky, "photo",
     "A large image or design document.",
     "Your work in this file unless backed up."},
    {{"vmdk", "vdi", "qcow2", "img", "hdd", "vhd", "vhdx"}, "Virtual machine disk", Safety::risky, "pc",
     "The hard drive of a virtual machine (UTM, Parallels, VirtualBox, VMware…).",
     "The whole virtual machine and everything inside it."},
    {{"gguf", "safetensors", "ckpt", "pt", "pth", "onnx", "mlmodel", "bin"}, "AI model / binary blob", Safety::caution, "brain",
     "Model weights or a large binary data file.",
     "Needs re-download (often several GB) or retraining."},
    {{"sqlite", "db", "sqlite3", "realm"}, "Database", Safety::risky, "cylinder.split.1x2",
     "An app or project database.",
     "The data in it. Apps that own it may break."},
    {{"log", "txt"}, "Log / text", Safety::safe, "doc.text",
     "A large log or text dump — usually written by a program, not you.",
     "Diagnostic history only, usually."},
    {{"pdf"}, "PDF", Safety::caution, "doc.richtext",
     "A large PDF document.",
     "This document unless backed up."},
    {{"sparseimage", "sparsebundle"}, "Disk image", Safety::risky, "externaldrive",
     "A growable disk image, sometimes used for encrypted storage or backups.",
     "All files stored inside the image."},
};

// ASSERT on the sizes first, so the index loop never reads past either table; the trace numbers
// the rows from 1.
TEST(DiskKnowledgeTables, KnownLocationsRowByRowInOrder)
{
    ASSERT_EQ(DiskKnowledge::pathRules.size(), expectedPathRules.size());
    for (size_t i = 0; i < expectedPathRules.size(); ++i) {
        SCOPED_TRACE("row " + std::to_string(i + 1));
        const auto& got = DiskKnowledge::pathRules[i];
        const auto& want = expectedPathRules[i];
        EXPECT_EQ(got.relPath, want.relPath);
        EXPECT_EQ(got.name, want.name);
        EXPECT_EQ(got.safety, want.safety);
        EXPECT_EQ(got.icon, want.icon);
        EXPECT_EQ(got.listChildren, want.listChildren);
        EXPECT_EQ(got.what, want.what);
        EXPECT_EQ(got.by, want.by);
        EXPECT_EQ(got.loss, want.loss);
    }
}

// A matching size, plus a successful find for each of the 21 distinct expected keys, means a map
// with unique keys holds exactly these keys and no extras.
TEST(DiskKnowledgeTables, CacheHintsExactKeysAndTexts)
{
    const auto& hints = DiskKnowledge::cacheHints();
    EXPECT_EQ(hints.size(), expectedCacheHints.size());
    for (const auto& want : expectedCacheHints) {
        SCOPED_TRACE(want.key);
        const auto it = hints.find(want.key);
        // ASSERT stops the test when a key is missing, before it->second would dereference end().
        ASSERT_NE(it, hints.end());
        EXPECT_EQ(it->second.what, want.what);
        EXPECT_EQ(it->second.safety, want.safety);
    }
    // Keys match exactly: no case folding.
    EXPECT_EQ(hints.count("homebrew"), 0u);
    // The capitalised key is present exactly once.
    EXPECT_EQ(hints.count("Homebrew"), 1u);
}

TEST(DiskKnowledgeTables, ArtifactRulesRowByRowInOrder)
{
    const auto& rules = DiskKnowledge::artifactRules();
    ASSERT_EQ(rules.size(), expectedArtifactRules.size());
    std::set<std::string_view> names;
    for (size_t i = 0; i < expectedArtifactRules.size(); ++i) {
        SCOPED_TRACE("rule " + std::to_string(i + 1));
        const ArtifactRule& got = rules[i];
        const auto& want = expectedArtifactRules[i];
        EXPECT_EQ(got.dirName, want.dirName);
        // markers is copied into a vector of strings, so the check compares the same names in the
        // same order.
        EXPECT_EQ(std::vector<std::string>(got.markers.begin(), got.markers.end()), want.markers);
        EXPECT_EQ(got.markerInside, want.markerInside);
        EXPECT_EQ(got.kind, want.kind);
        EXPECT_EQ(got.safety, want.safety);
        EXPECT_EQ(got.icon, want.icon);
        EXPECT_EQ(got.what, want.what);
        EXPECT_EQ(got.by, want.by);
        EXPECT_EQ(got.loss, want.loss);
        // Collected only for the uniqueness check after the loop.
        names.insert(got.dirName);
    }
    // A repeated dirName would collapse in the set and leave it smaller than the rule count.
    EXPECT_EQ(names.size(), rules.size()) << "dirNames are unique";
}

// Compared as sets of 18 extensions, so the order and the container type that archiveExts returns
// do not matter, but a missing or extra extension does.
TEST(DiskKnowledgeTables, ArchiveExtensions)
{
    const std::set<std::string_view> want{"dmg", "pkg", "mpkg", "zip", "xip", "iso", "tar", "gz",
                                          "tgz", "bz2", "xz",  "rar",  "7z",  "ipa", "apk", "aab",
                                          "deb", "rpm"};
    const auto& got = DiskKnowledge::archiveExts();
    EXPECT_EQ(std::set<std::string_view>(got.begin(), got.end()), want);
    EXPECT_EQ(got.count("sparseimage"), 0u) << "a sparse image is a large file, not an installer";
    EXPECT_EQ(got.count("appimage"), 0u) << "an AppImage is the program itself: a large file";
}

// Only the extensions listed in expectedFileTypes are looked up; what fileType returns for any
// other extension is not checked here.
TEST(DiskKnowledgeTables, FileTypeOfEveryListedExtension)
{
    // The outer loop keeps the row number for the trace, and the inner loop checks each extension
    // of that row against the same expectations.
    for (size_t i = 0; i < expectedFileTypes.size(); ++i) {
        const auto& want = expectedFileTypes[i];
        for (const std::string& ext : want.extensions) {
            SCOPED_TRACE("row " + std::to_string(i + 1) + " ." + ext);
            // fileType takes the bare extension and returns a FileType by value, whose five fields
            // are compared.
            const DiskKnowledge::FileType got = DiskKnowledge::fileType(ext);
            EXPECT_EQ(got.kind, want.kind);
            EXPECT_EQ(got.what, want.what);
            EXPECT_EQ(got.loss, want.loss);
            EXPECT_EQ(got.safety, want.safety);
            EXPECT_EQ(got.icon, want.icon);
        }
    }
}

} // namespace
} // namespace tarnwick::engine
