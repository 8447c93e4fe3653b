// The knowledge tables as constant data. Every text is shown to the user
// exactly as written here; the table tests pin each row.
#include "Tarnwick/engine/DiskKnowledge.h"

#include <algorithm>

#include <QString>

namespace tarnwick::engine::DiskKnowledge {

// The aggregate takes its fields by position: relPath, name, what, by, loss, safety, icon,
// listChildren. The array size must match the row count, which is 32 now. An extra row fails to
// compile, but a missing row compiles silently as a zero-filled rule whose relPath is empty. No
// row's path lies inside another's. "Code/Cache" is a string prefix of "Code/CachedData", yet they
// are distinct folders, so these paths must be compared by whole components. The only rows with
// listChildren set are DerivedData, Archives, the iOS DeviceSupport row, avd, system-images,
// .cache, rustup, nvm, MobileSync and Library/Caches.
constexpr std::array<PathRule, 32> pathRules{{
    {"Library/Developer/Xcode/DerivedData", "Xcode build cache",
     "Intermediate build products, indexes and compiled modules for one Xcode project.",
     "Xcode, every time you build or index a project.",
     "Nothing permanent. The next build of this project is a full (slower) rebuild and indexing restarts.",
     Safety::safe, "hammer", true},
    {"Library/Developer/Xcode/Archives", "Xcode archives",
     "Archived app builds (.xcarchive) with their dSYM debug symbols, made with Product › Archive.",
     "Xcode when you archive for TestFlight / App Store / Ad Hoc distribution.",
     "You can no longer re-export those exact builds or symbolicate their crash reports locally (App Store Connect keeps uploaded symbols).",
     Safety::caution, "archivebox", true},
    {"Library/Developer/Xcode/iOS DeviceSupport", "Device debug symbols",
     "System symbols Xcode copied from an iPhone/iPad running this iOS version, used for on-device debugging.",
     "Xcode, the first time you connect a device with a new iOS version.",
     "Nothing. Xcode re-copies them (a few minutes) next time you debug on a device with that version.",
     Safety::safe, "iphone", true},
    {"Library/Developer/Xcode/watchOS DeviceSupport", "Device debug symbols",
     "Symbols copied from an Apple Watch for debugging.",
     "Xcode when debugging on a watch.",
     "Nothing; re-copied on next watch debug session.",
     Safety::safe, "applewatch", true},
    {"Library/Developer/Xcode/visionOS DeviceSupport", "Device debug symbols",
     "Symbols copied from a Vision Pro for debugging.",
     "Xcode.",
     "Nothing; re-copied when needed.",
     Safety::safe, "visionpro", true},
    {"Library/Developer/Xcode/tvOS DeviceSupport", "Device debug symbols",
     "Symbols copied from an Apple TV for debugging.",
     "Xcode.",
     "Nothing; re-copied when needed.",
     Safety::safe, "appletv", true},
    {"Library/Developer/Xcode/UserData/Previews", "SwiftUI Preview data",
     "Hidden simulators and builds used to render SwiftUI #Previews.",
     "Xcode Previews canvas.",
     "Nothing; previews rebuild on next use (first preview is slower).",
     Safety::safe, "eye", false},
    {"Library/Developer/CoreSimulator/Caches", "Simulator caches",
     "dyld shared caches and other runtime caches for iOS simulators.",
     "CoreSimulator when booting simulators.",
     "Nothing; regenerated on next simulator boot (first boot is slower).",
     Safety::safe, "iphone.gen3", false},
    {"Library/Developer/XCTestDevices", "Test clone simulators",
     "Cloned simulators Xcode creates to run tests in parallel.",
     "Xcode parallel testing.",
     "Nothing; clones are recreated when you run tests in parallel again.",
     Safety::safe, "checkmark.diamond", false},
    {"Library/Logs", "Logs",
     "Diagnostic reports, crash logs and app log files.",
     "macOS and apps.",
     "Old crash/diagnostic history. Nothing that apps need to run.",
     Safety::safe, "doc.text.magnifyingglass", false},
    {".npm/_cacache", "npm cache",
     "Every npm package tarball you ever installed, cached globally.",
     "npm install.",
     "Nothing; packages re-download on the next install (needs internet).",
     Safety::safe, "shippingbox", false},
    {"Library/pnpm/store", "pnpm store",
     "pnpm's content-addressed package store shared by all projects.",
     "pnpm install.",
     "Projects need `pnpm install` again; packages re-download.",
     Safety::safe, "shippingbox", false},
    {".bun/install/cache", "Bun cache",
     "Bun's global package cache.",
     "bun install.",
     "Nothing; re-downloaded on next install.",
     Safety::safe, "shippingbox", false},
    {".gradle/caches", "Gradle cache",
     "Downloaded dependencies and build cache for Gradle/Android builds.",
     "Gradle (Android Studio, ./gradlew).",
     "Next Android/Gradle build re-downloads dependencies and is slower.",
     Safety::safe, "cube", false},
    {".gradle/wrapper/dists", "Gradle distributions",
     "Full Gradle versions downloaded by project wrappers.",
     "./gradlew.",
     "Each project re-downloads its Gradle version on next build.",
     Safety::safe, "cube", false},
    {".m2/repository", "Maven repository",
     "Java/Kotlin dependencies downloaded by Maven.",
     "mvn / IntelliJ.",
     "Re-downloaded on next build.",
     Safety::safe, "cube", false},
    {".cocoapods/repos", "CocoaPods specs",
     "A git clone of the CocoaPods spec repository.",
     "pod install / pod repo update.",
     "Re-cloned on next `pod install` (slow, needs internet).",
     Safety::safe, "cube.box", false},
    {".cargo/registry", "Cargo registry",
     "Rust crate sources and index.",
     "cargo build.",
     "Crates re-download on next build.",
     Safety::safe, "gearshape.2", false},
    {"go/pkg/mod", "Go module cache",
     "Downloaded Go modules.",
     "go build / go mod download.",
     "Modules re-download on next build.",
     Safety::safe, "gearshape.2", false},
    {".pub-cache", "Dart/Flutter packages",
     "Packages downloaded by `flutter pub get`.",
     "Flutter / Dart.",
     "Re-downloaded with `flutter pub get`; globally activated tools need reactivation.",
     Safety::caution, "bird", false},
    {".android/avd", "Android emulators",
     "Android Virtual Devices and their disk images, including apps and data inside them.",
     "Android Studio Device Manager.",
     "These emulators and everything installed in them. You can recreate them in Android Studio.",
     Safety::caution, "candybarphone", true},
    {"Library/Android/sdk/system-images", "Android system images",
     "OS images used to create Android emulators.",
     "Android Studio SDK Manager.",
     "Must re-download from SDK Manager before creating emulators of that version.",
     Safety::caution, "candybarphone", true},
    {".cache", "Tool cache",
     "Shared cache folder used by command-line tools (pip, uv, Hugging Face, pre-commit…).",
     "Command-line developer tools.",
     "Usually just re-downloads. AI model caches can be many GB to download again.",
     Safety::caution, "terminal", true},
    {".ollama/models", "Ollama AI models",
     "Local language models pulled with Ollama.",
     "ollama pull / ollama run.",
     "Every model must be pulled again (often several GB each).",
     Safety::caution, "brain", false},
    {".rustup/toolchains", "Rust toolchains",
     "Installed Rust compiler versions.",
     "rustup.",
     "Rust stops working until you `rustup install` again.",
     Safety::caution, "gearshape.2", true},
    {".nvm/versions/node", "Node.js versions",
     "Node versions installed with nvm, plus their global npm packages.",
     "nvm install.",
     "That Node version and its global packages; reinstall with nvm.",
     Safety::caution, "hexagon", true},
    {"Library/Application Support/Code/Cache", "VS Code cache",
     "Web cache for VS Code's Electron UI.",
     "Visual Studio Code.",
     "Nothing.",
     Safety::safe, "chevron.left.forwardslash.chevron.right", false},
    {"Library/Application Support/Code/CachedData", "VS Code cache",
     "Compiled code cache from old VS Code versions.",
     "Visual Studio Code.",
     "Nothing; VS Code rebuilds it.",
     Safety::safe, "chevron.left.forwardslash.chevron.right", false},
    {"Library/Application Support/Code/CachedExtensionVSIXs", "VS Code cache",
     "Downloaded extension installers.",
     "Visual Studio Code.",
     "Nothing.",
     Safety::safe, "chevron.left.forwardslash.chevron.right", false},
    {"Library/Containers/com.docker.docker/Data/vms", "Docker VM disk",
     "Docker Desktop's virtual disk holding ALL images, containers and volumes.",
     "Docker Desktop.",
     "Every Docker image, container and volume — including databases stored in volumes. Prefer `docker system prune` or Docker's own 'Clean / Purge data'.",
     Safety::risky, "shippingbox.circle", false},
    {"Library/Application Support/MobileSync/Backup", "iPhone/iPad backup",
     "A full local backup of an iPhone or iPad made through Finder.",
     "Finder when you back up a device to this Mac.",
     "This backup — photos, messages and app data in it — unless you also back up to iCloud.",
     Safety::risky, "iphone.and.arrow.forward", true},
    {"Library/Caches", "App cache",
     "Temporary data an app keeps so it loads faster (downloads, thumbnails, web data).",
     "The app named in the folder.",
     "Nothing important — the app regenerates it. It may be slower the first time.",
     Safety::safe, "internaldrive", true},
}};

// Only a folder's exact name matches: "Google" matches, "google" does not. The transparent
// std::less<> lets callers look up a std::string or a string_view without building a key.
const std::map<std::string_view, CacheHint, std::less<>>& cacheHints()
{
    // A function-local static is built on the first call. C++ makes any concurrent first callers
    // wait for that one initialisation. Keys and texts view string literals, so they stay valid
    // for the whole program.
    static const std::map<std::string_view, CacheHint, std::less<>> hints{
        {"com.apple.dt.Xcode", {"Xcode's download & documentation cache.", Safety::safe}},
        {"Homebrew", {"Downloaded Homebrew bottles and source tarballs. `brew cleanup` removes the same.", Safety::safe}},
        {"CocoaPods", {"Downloaded pod sources.", Safety::safe}},
        {"pip", {"Python packages downloaded by pip.", Safety::safe}},
        {"uv", {"Python packages cached by uv.", Safety::safe}},
        {"pypoetry", {"Poetry package cache.", Safety::safe}},
        {"Yarn", {"Yarn's global package cache.", Safety::safe}},
        {"ms-playwright", {"Browsers downloaded by Playwright for automated testing — re-download with `npx playwright install`.", Safety::safe}},
        {"org.swift.swiftpm", {"Swift Package Manager repository clones.", Safety::safe}},
        {"node-gyp", {"Node.js headers for building native modules.", Safety::safe}},
        {"typescript", {"TypeScript type-definitions cache.", Safety::safe}},
        {"go-build", {"Go build cache.", Safety::safe}},
        {"JetBrains", {"Indexes and caches for IntelliJ / Android Studio / PyCharm.", Safety::safe}},
        {"Google", {"Chrome's web cache.", Safety::safe}},
        {"com.spotify.client", {"Spotify's stream cache — may include songs downloaded for offline listening.", Safety::caution}},
        {"huggingface", {"AI models and datasets downloaded from Hugging Face — can be many GB to re-download.", Safety::caution}},
        {"pre-commit", {"Environments for git pre-commit hooks.", Safety::safe}},
        {"electron", {"Electron binaries downloaded during builds.", Safety::safe}},
        {"Cypress", {"Cypress test-runner binaries.", Safety::safe}},
        {"deno", {"Deno module cache.", Safety::safe}},
        {"bazel", {"Bazel build outputs.", Safety::safe}},
    };
    // The reference is to that static and remains valid until the program ends.
    return hints;
}

// Each ArtifactRule is filled by position: dirName, markers, markerInside, kind, what, by, loss,
// safety, icon.
const std::vector<ArtifactRule>& artifactRules()
{
    // There are 16 rules and every dirName is distinct; ".build" and "build" differ only by the
    // dot. No two rules share a dirName, so their order never comes into play. "DerivedData" and
    // ".terraform" have no markers and match on the name alone. Only ".venv" and "venv" set
    // markerInside, so pyvenv.cfg is looked for inside the folder. Every other marker, such as any
    // one of the six build files beside "build", is looked for next to the folder.
    static const std::vector<ArtifactRule> rules{
        {"node_modules", {"package.json"}, false, "node_modules",
         "JavaScript dependencies installed for this project.",
         "npm / yarn / pnpm install.",
         "The project won't run until you run `npm install` (or yarn/pnpm) again.",
         Safety::safe, "shippingbox"},
        {".build", {"Package.swift"}, false, "SwiftPM build",
         "Swift Package Manager build products and checkouts.",
         "swift build / Xcode packages.",
         "Next `swift build` is a full rebuild.",
         Safety::safe, "swift"},
        {"Pods", {"Podfile"}, false, "CocoaPods",
         "Third-party pods installed into this iOS project.",
         "pod install.",
         "Run `pod install` before building again.",
         Safety::safe, "cube.box"},
        {"DerivedData", {}, false, "Xcode build cache",
         "Project-local Xcode build products.",
         "Xcode / xcodebuild with a custom DerivedData path.",
         "Next build is a full rebuild.",
         Safety::safe, "hammer"},
        {"build", {"build.gradle", "build.gradle.kts", "pubspec.yaml", "CMakeLists.txt", "settings.gradle", "settings.gradle.kts"}, false, "Build output",
         "Compiled output of a Gradle / Flutter / CMake build.",
         "The project's build tool.",
         "Next build is a full rebuild.",
         Safety::safe, "hammer"},
        {"target", {"Cargo.toml", "pom.xml"}, false, "Build output",
         "Rust (cargo) or Maven build output.",
         "cargo build / mvn.",
         "Next build is a full rebuild.",
         Safety::safe, "hammer"},
        {".gradle", {"build.gradle", "build.gradle.kts", "settings.gradle", "settings.gradle.kts"}, false, "Gradle project cache",
         "Per-project Gradle state.",
         "Gradle.",
         "Nothing; recreated on next build.",
         Safety::safe, "cube"},
        {".next", {"package.json"}, false, "Next.js build",
         "Next.js dev/production build cache.",
         "next dev / next build.",
         "Next start is slower.",
         Safety::safe, "hammer"},
        {".nuxt", {"package.json"}, false, "Nuxt build",
         "Nuxt build output.",
         "nuxt dev / build.",
         "Nothing; regenerated.",
         Safety::safe, "hammer"},
        {".turbo", {"package.json"}, false, "Turborepo cache",
         "Turborepo task cache.",
         "turbo.",
         "Cached tasks re-run.",
         Safety::safe, "hammer"},
        {".parcel-cache", {"package.json"}, false, "Parcel cache",
         "Parcel bundler cache.",
         "parcel.",
         "Nothing.",
         Safety::safe, "hammer"},
        {".angular", {"angular.json"}, false, "Angular cache",
         "Angular CLI build cache.",
         "ng build / serve.",
         "Nothing.",
         Safety::safe, "hammer"},
        {".dart_tool", {"pubspec.yaml"}, false, "Dart tool cache",
         "Flutter/Dart generated tooling files.",
         "flutter pub get.",
         "Run `flutter pub get` again.",
         Safety::safe, "bird"},
        {".venv", {"pyvenv.cfg"}, true, "Python virtualenv",
         "An isolated Python environment with installed packages.",
         "python -m venv / uv / poetry.",
         "Recreate it and reinstall requirements (pip install -r requirements.txt).",
         Safety::caution, "terminal"},
        {"venv", {"pyvenv.cfg"}, true, "Python virtualenv",
         "An isolated Python environment with installed packages.",
         "python -m venv.",
         "Recreate it and reinstall requirements.",
         Safety::caution, "terminal"},
        {".terraform", {}, false, "Terraform providers",
         "Downloaded Terraform providers & modules.",
         "terraform init.",
         "Run `terraform init` again.",
         Safety::safe, "cloud"},
    };
    // The reference is to the static built on the first call, so the vector is created once.
    return rules;
}

// Members are lower-case, so a caller must lower-case the extension before lookup; the set does
// not fold case.
const std::set<std::string_view, std::less<>>& archiveExts()
{
    // These 18 extensions are exactly those of the first seven fileTypeRows rows, from the disk
    // image row through the Android row. Adding an installer or archive type to only one of the
    // two tables leaves them out of step.
    static const std::set<std::string_view, std::less<>> exts{
        "dmg", "pkg", "mpkg", "zip", "xip", "iso", "tar", "gz", "tgz", "bz2", "xz", "rar", "7z", "ipa", "apk", "aab",
        // Linux packages; an AppImage is the program itself and stays a large file.
        "deb", "rpm"};
    // The reference is to the set built on the first call.
    return exts;
}

namespace {

// One row of the descriptions by file type; unused extension slots are empty.
struct FileTypeRow {
    // A shorter list, such as {"dmg"}, leaves its remaining slots as empty views. The image row
    // fills all nine slots, and a tenth would not compile.
    std::array<std::string_view, 9> extensions;
    std::string_view kind;
    std::string_view what;
    std::string_view loss;
    // Unlike PathRule, this has no default, so every row must name its safety.
    Safety safety;
    std::string_view icon;
};

// Tried from the first row down; the first row listing the extension wins.
constexpr std::array<FileTypeRow, 16> fileTypeRows{{
    {{"dmg"},
     "Disk image installer",
     "A disk image, usually an app installer you downloaded and opened once.",
     "The installer. If the app is already in /Applications you lose nothing — you can re-download it.",
     Safety::safe, "opticaldiscdrive"},
    {{"pkg", "mpkg", "deb", "rpm"},
     "Installer package",
     "An installer package.",
     "The installer only; installed software stays.",
     Safety::safe, "shippingbox"},
    {{"xip"},
     "Xcode archive",
     "A signed archive, typically an Xcode download.",
     "The download only. If Xcode is installed it's not needed.",
     Safety::safe, "shippingbox"},
    {{"zip", "rar", "7z", "tar", "gz", "tgz", "bz2", "xz"},
     "Compressed archive",
     "A compressed archive. Often already extracted next to it.",
     "The archive. If you extracted it, the extracted copy remains.",
     Safety::caution, "doc.zipper"},
    {{"iso"},
     "Disc image",
     "A CD/DVD/OS disc image (e.g. Linux or Windows installer).",
     "The image; re-download if you need to reinstall that OS.",
     Safety::caution, "opticaldisc"},
    {{"ipa"},
     "iOS app build",
     "An exported iOS app package.",
     "That build — re-export from Xcode/archives if needed.",
     Safety::caution, "iphone"},
    {{"apk", "aab"},
     "Android app build",
     "An Android app package.",
     "That build — rebuild from the project if needed.",
     Safety::caution, "candybarphone"},
    {{"mov", "mp4", "m4v", "mkv", "avi", "webm", "mts", "hevc"},
     "Video",
     "A video file (screen recordings and exports are often huge).",
     "This video permanently unless it's backed up elsewhere.",
     Safety::caution, "film"},
    {{"wav", "aif", "aiff", "flac", "caf"},
     "Uncompressed audio",
     "A large audio recording.",
     "This recording unless backed up.",
     Safety::caution, "waveform"},
    {{"psd", "psb", "tif", "tiff", "raw", "cr2", "nef", "arw", "dng"},
     "Image / design file",
     "A large image or design document.",
     "Your work in this file unless backed up.",
     Safety::risky, "photo"},
    {{"vmdk", "vdi", "qcow2", "img", "hdd", "vhd", "vhdx"},
     "Virtual machine disk",
     "The hard drive of a virtual machine (UTM, Parallels, VirtualBox, VMware…).",
     "The whole virtual machine and everything inside it.",
     Safety::risky, "pc"},
    {{"gguf", "safetensors", "ckpt", "pt", "pth", "onnx", "mlmodel", "bin"},
     "AI model / binary blob",
     "Model weights or a large binary data file.",
     "Needs re-download (often several GB) or retraining.",
     Safety::caution, "brain"},
    {{"sqlite", "db", "sqlite3", "realm"},
     "Database",
     "An app or project database.",
     "The data in it. Apps that own it may break.",
     Safety::risky, "cylinder.split.1x2"},
    {{"log", "txt"},
     "Log / text",
     "A large log or text dump — usually written by a program, not you.",
     "Diagnostic history only, usually.",
     Safety::safe, "doc.text"},
    {{"pdf"},
     "PDF",
     "A large PDF document.",
     "This document unless backed up.",
     Safety::caution, "doc.richtext"},
    {{"sparseimage", "sparsebundle"},
     "Disk image",
     "A growable disk image, sometimes used for encrypted storage or backups.",
     "All files stored inside the image.",
     Safety::risky, "externaldrive"},
}};

} // namespace

// The 16 rows are scanned in order, each through its nine slots. No extension appears in two rows,
// so "first row wins" only matters if a duplicate is added; the later copy would never be reached.
FileType fileType(std::string_view ext)
{
    // Qt folds case beyond ASCII too, so "DMG" and "Dmg" both become "dmg". Invalid UTF-8 is
    // converted with replacement characters, which match no row.
    const QString lower = QString::fromUtf8(ext.data(), static_cast<qsizetype>(ext.size())).toLower();
    const std::string key = lower.toStdString();
    // Empty slots must be skipped. Without that check, the empty extension would match the first
    // row's unused slots and be described as a disk image installer.
    for (const FileTypeRow& row : fileTypeRows)
        for (std::string_view candidate : row.extensions)
            if (!candidate.empty() && candidate == key)
                return {std::string(row.kind), std::string(row.what), std::string(row.loss), row.safety,
                        std::string(row.icon)};
    // Only the unknown kind is built from the caller's `ext` upper-cased, not from `key`: "Foo"
    // gives "FOO file", and "" gives "File".
    const std::string kind = ext.empty()
        ? std::string("File")
        : QString::fromUtf8(ext.data(), static_cast<qsizetype>(ext.size())).toUpper().toStdString() + " file";
    // Every unknown extension shares this description and gets caution, not safe, because its
    // contents cannot be judged.
    return {kind, "A large data file.", "This file's contents unless they're backed up elsewhere.", Safety::caution,
            std::string(unknownFileSymbol)};
}

// Symbols appear in order of first appearance: known locations, then artifact rules, then
// file-type rows, then the five constants. Because duplicates are skipped, "shippingbox" appears
// once at the npm row's position. "iphone.gen3" is listed from the CoreSimulator row, so
// simulatorDeviceSymbol adds nothing new.
std::vector<std::string_view> symbols()
{
    // The vector is rebuilt on every call, unlike the static tables.
    std::vector<std::string_view> out;
    const auto add = [&](std::string_view symbol) {
        // A linear search keeps the code short and preserves order; with a few dozen symbols, its
        // quadratic cost stays small.
        if (std::find(out.begin(), out.end(), symbol) == out.end())
            out.push_back(symbol);
    };
    for (const PathRule& rule : pathRules)
        add(rule.icon);
    // artifactRules() may build its static here if no one has called it yet.
    for (const ArtifactRule& rule : artifactRules())
        add(rule.icon);
    for (const FileTypeRow& row : fileTypeRows)
        add(row.icon);
    // These symbols are listed last, so one that no table row uses, such as "trash", follows every
    // table symbol.
    for (std::string_view symbol :
         {trashSymbol, simulatorDeviceSymbol, simulatorRuntimeSymbol, duplicateSymbol, unknownFileSymbol})
        add(symbol);
    // The views point into string literals and table storage, so they stay valid after the return.
    return out;
}

} // namespace tarnwick::engine::DiskKnowledge
