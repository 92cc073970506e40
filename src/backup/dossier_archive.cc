/*
 * Packs a dossier folder into a ZIP archive, and unpacks such an archive into a new folder, using
 * libzip. archiveDossier lists the files and registers each one as a callback source
 * (entrySource). Each source's state is a heap Entry, and all Entries share one Job. zip_close
 * then pulls every file through those callbacks. A file that belongs to a table is opened only
 * after a TableReadLock on that table succeeds, and that lock is released when libzip closes the
 * entry. Both directions write under a temporary name beside the destination, fsync it, rename it
 * into place, and remove the temporary on failure.
 */
#include "backup/dossier_archive.h"

#include "storage/dbf_table_file.h"
#include "storage/errors.h"

#include <zip.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <optional>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace korbal::backup {

namespace fs = std::filesystem;

namespace {

//! How long a table may stay locked by another user before the backup stops.
constexpr auto LockPatience = std::chrono::milliseconds(5000);
// Pause between attempts at the file lock: with 5000 ms of patience this allows about 500 attempts
// before giving up.
constexpr auto LockRetryDelay = std::chrono::milliseconds(10);

// Uppercases byte by byte; the unsigned char cast keeps bytes above 127 from reaching toupper as
// negative values.
std::string upper(std::string text)
{
    for (char& c : text)
        c = char(std::toupper(static_cast<unsigned char>(c)));
    return text;
}

std::string systemReason(int error) { return std::strerror(error); }

//! Holds a table's file lock shared (with its append lock): writers of the
//! table wait until it is released.
class TableReadLock {
public:
    // Opens the table and takes its append lock, then retries FLock every LockRetryDelay until it
    // succeeds or LockPatience runs out. Every failure becomes a BackupError naming the table.
    explicit TableReadLock(const fs::path& table)
    {
        const std::string name = table.filename().string();
        try {
            m_table = std::make_unique<DbfTableFile>(table.string(), false, true);
        } catch (const EDbfError& e) {
            throw BackupError("La table " + name + " ne peut pas être lue (" + e.what()
                              + ") : la sauvegarde est arrêtée.");
        }
        const std::string busy = "La table " + name
                                 + " est en cours de modification sur un autre poste : la sauvegarde est arrêtée, "
                                   "recommencez dans un instant.";
        try {
            m_table->LockAppend();
        } catch (const EDbfError&) {
            throw BackupError(busy);
        }
        // Set only after LockAppend succeeded, so release() undoes exactly what was taken.
        m_appendHeld = true;
        const auto until = std::chrono::steady_clock::now() + LockPatience;
        while (!m_table->FLock()) {
            if (std::chrono::steady_clock::now() >= until) {
                // Drops the append lock and closes the table before throwing, because the
                // destructor does not run for a constructor that throws.
                release();
                throw BackupError(busy);
            }
            std::this_thread::sleep_for(LockRetryDelay);
        }
    }
    ~TableReadLock() { release(); }
    TableReadLock(const TableReadLock&) = delete;
    TableReadLock& operator=(const TableReadLock&) = delete;

private:
    // Unlocks the file lock, then the append lock. Errors are swallowed because this runs from the
    // destructor and from the failing constructor. Resetting m_table makes a second call do
    // nothing.
    void release() noexcept
    {
        try {
            if (m_table && m_table->FileIsLocked())
                m_table->UnLock();
            if (m_table && m_appendHeld)
                m_table->UnlockAppend();
        } catch (const std::exception&) {
            // Closing the handle below lets every lock go.
        }
        m_appendHeld = false;
        m_table.reset();
    }
    std::unique_ptr<DbfTableFile> m_table;
    bool m_appendHeld = false;
};

struct Job;

//! One file of the dossier as a libzip source: opened (under its table's
//! lock when it belongs to a table) only when libzip writes its entry.
struct Entry {
    // Shared progress and first failure of the whole archive. The Job outlives every Entry: za is
    // declared after job in archiveDossier and is closed or discarded before job goes away.
    Job* job = nullptr;
    fs::path file;
    std::optional<fs::path> lockedTable; //!< the table whose lock covers this file
    // Held from ZIP_SOURCE_OPEN to ZIP_SOURCE_CLOSE, so the table is locked only while this
    // entry's bytes are read.
    std::unique_ptr<TableReadLock> lock;
    int fd = -1;
    // Last libzip error of this source, handed back through ZIP_SOURCE_ERROR.
    zip_error_t error{};
};

struct Job {
    const Progress* progress = nullptr;
    // Bytes handed to libzip so far, across all entries.
    std::uint64_t done = 0;
    // Sum of file sizes at listing time; raised to done if files grew since then.
    std::uint64_t total = 0;
    std::string failure; //!< our own message for the operator
};

// Closes the descriptor before releasing the lock, so the file is no longer being read once others
// may write it. It can be called repeatedly, as CLOSE and FREE both do.
void closeEntry(Entry& entry)
{
    if (entry.fd >= 0)
        ::close(entry.fd);
    entry.fd = -1;
    entry.lock.reset();
}

// libzip callback for one file. state is the Entry given to zip_source_function, and it is deleted
// here on ZIP_SOURCE_FREE, so from then on the source owns it.
zip_int64_t entrySource(void* state, void* data, zip_uint64_t length, zip_source_cmd_t command)
{
    auto* entry = static_cast<Entry*>(state);
    switch (command) {
    case ZIP_SOURCE_OPEN:
        try {
            // A memo file locks its DBF, so table and memo are each copied while that table is
            // locked, but as two separate lock periods.
            if (entry->lockedTable)
                entry->lock = std::make_unique<TableReadLock>(*entry->lockedTable);
            entry->fd = ::open(entry->file.c_str(), O_RDONLY | O_CLOEXEC);
            if (entry->fd < 0)
                throw BackupError("Le fichier " + entry->file.filename().string() + " ne peut pas être lu : "
                                  + systemReason(errno));
        } catch (const BackupError& e) {
            // Releases a lock already taken when open() fails after it.
            closeEntry(*entry);
            // Only the first failure is kept, so the message names the file that stopped the
            // backup.
            if (entry->job->failure.empty())
                entry->job->failure = e.what();
            // libzip only sees a generic open error; archiveDossier reports job.failure instead.
            zip_error_set(&entry->error, ZIP_ER_OPEN, 0);
            return -1;
        }
        return 0;
    case ZIP_SOURCE_READ: {
        ssize_t n;
        // Reads at most 1 MiB per call, whatever libzip asks, and retries when a signal interrupts
        // the read; 0 means end of file.
        do
            n = ::read(entry->fd, data, std::min<zip_uint64_t>(length, 1 << 20));
        while (n < 0 && errno == EINTR);
        if (n < 0) {
            if (entry->job->failure.empty())
                entry->job->failure = "Le fichier " + entry->file.filename().string() + " ne peut pas être lu : "
                                      + systemReason(errno);
            zip_error_set(&entry->error, ZIP_ER_READ, errno);
            return -1;
        }
        Job& job = *entry->job;
        job.done += std::uint64_t(n);
        // Keeps done at or below total when a file grew after its size was summed: done 1200
        // against total 1000 makes total 1200.
        job.total = std::max(job.total, job.done);
        if (job.progress && *job.progress)
            (*job.progress)(job.done, job.total);
        return n;
    }
    case ZIP_SOURCE_CLOSE:
        closeEntry(*entry);
        return 0;
    case ZIP_SOURCE_STAT: {
        auto* st = static_cast<zip_stat_t*>(data);
        zip_stat_init(st);
        struct stat info {};
        // Before OPEN there is no descriptor, so the path is stat-ed; after OPEN, fstat describes
        // the file actually being read.
        const int rc = entry->fd >= 0 ? ::fstat(entry->fd, &info) : ::stat(entry->file.c_str(), &info);
        if (rc != 0) {
            zip_error_set(&entry->error, ZIP_ER_READ, errno);
            return -1;
        }
        st->size = zip_uint64_t(info.st_size);
        st->mtime = info.st_mtime;
        st->valid |= ZIP_STAT_SIZE | ZIP_STAT_MTIME;
        // libzip expects the size of the filled structure as the result.
        return sizeof(zip_stat_t);
    }
    case ZIP_SOURCE_ERROR:
        return zip_error_to_data(&entry->error, data, length);
    case ZIP_SOURCE_FREE:
        closeEntry(*entry);
        zip_error_fini(&entry->error);
        // The Entry came from new in archiveDossier; the state pointer must not be used after
        // this.
        delete entry;
        return 0;
    case ZIP_SOURCE_SUPPORTS:
        // Lists the commands this source answers; any other command falls to the default branch
        // and fails.
        return zip_source_make_command_bitmap(ZIP_SOURCE_OPEN, ZIP_SOURCE_READ, ZIP_SOURCE_CLOSE, ZIP_SOURCE_STAT,
                                              ZIP_SOURCE_ERROR, ZIP_SOURCE_FREE, -1);
    default:
        zip_error_set(&entry->error, ZIP_ER_OPNOTSUPP, 0);
        return -1;
    }
}

//! The table whose lock covers a file: the table itself, or the table of a
//! memo file.
std::optional<fs::path> tableOf(const fs::path& file, const std::vector<fs::path>& siblings)
{
    // Case-insensitive: "abonnes.dbt" returns a sibling "ABONNES.DBF" in the same folder. A .DBT
    // without its DBF, and any other kind of file, is read without a lock.
    const std::string ext = upper(file.extension().string());
    if (ext == ".DBF")
        return file;
    if (ext != ".DBT")
        return std::nullopt;
    const std::string stem = upper(file.stem().string());
    for (const fs::path& other : siblings)
        if (other.parent_path() == file.parent_path() && upper(other.extension().string()) == ".DBF"
            && upper(other.stem().string()) == stem)
            return other;
    return std::nullopt;
}

// Flushes a file, or a directory so that a rename inside it reaches the disk.
void syncPath(const fs::path& path, bool directory)
{
    const int fd = ::open(path.c_str(), (directory ? O_RDONLY | O_DIRECTORY : O_RDONLY) | O_CLOEXEC);
    if (fd < 0)
        throw BackupError("L'archive " + path.string() + " n'a pas pu être écrite : " + systemReason(errno));
    const int rc = ::fsync(fd);
    // errno is saved before close() can change it.
    const int error = errno;
    ::close(fd);
    if (rc != 0)
        throw BackupError("L'archive " + path.string() + " n'a pas pu être écrite : " + systemReason(error));
}

// Deleter that abandons an archive still open, so nothing written so far is kept.
struct ZipDiscard {
    void operator()(zip_t* za) const
    {
        if (za)
            zip_discard(za);
    }
};

std::string zipReason(zip_error_t* error) { return zip_error_strerror(error); }

//! A relative entry name that stays inside the folder, or nullopt.
std::optional<fs::path> safeRelative(const std::string& name)
{
    if (name.empty() || name.front() == '/' || name.find('\\') != std::string::npos
        || name.find('\0') != std::string::npos)
        return std::nullopt;
    fs::path path(name);
    fs::path out;
    bool first = true;
    for (const fs::path& part : path) {
        const std::string text = part.string();
        // Any "." or ".." component refuses the whole name, so no entry can climb out of the work
        // folder.
        if (text == ".." || text == ".")
            return std::nullopt;
        // Empty components come from a trailing slash, as in directory entries.
        if (text.empty())
            continue;
        if (first) { // the dossier's own folder name
            first = false;
            continue;
        }
        out /= part;
    }
    // "REVUE1/DATA/ABONNES.DBF" gives "DATA/ABONNES.DBF", and "REVUE1/" gives an empty path, the
    // top folder itself.
    return out;
}

} // namespace

void archiveDossier(const fs::path& dossier, const fs::path& archive, const Progress& progress, int level)
{
    std::error_code ec;
    if (!fs::is_directory(dossier, ec))
        throw BackupError("Le dossier " + dossier.string() + " n'existe pas : rien à sauvegarder.");

    // The files, in name order so that two archives of one dossier list
    // their entries alike.
    std::vector<fs::path> files;
    std::vector<fs::path> folders;
    // A dossier given with a trailing slash, such as "/data/REVUE1/", has an empty filename, so
    // the parent's name is used.
    const fs::path folderName = dossier.filename().empty() ? dossier.parent_path().filename() : dossier.filename();
    for (auto it = fs::recursive_directory_iterator(dossier, ec); !ec && it != fs::recursive_directory_iterator();
         it.increment(ec)) {
        if (it->is_symlink(ec))
            continue; // a link may lead out of the dossier
        if (it->is_directory(ec))
            folders.push_back(it->path());
        else if (it->is_regular_file(ec))
            files.push_back(it->path());
    }
    if (ec)
        throw BackupError("Le dossier " + dossier.string() + " ne peut pas être lu : " + ec.message());
    std::sort(files.begin(), files.end());
    std::sort(folders.begin(), folders.end());

    Job job;
    job.progress = &progress;
    // Sizes are summed before writing so that progress has a total from the first byte.
    for (const fs::path& file : files)
        job.total += fs::file_size(file, ec);

    // Temporary archive beside the destination, so the final rename stays on one file system.
    // ZIP_TRUNCATE overwrites a .part left by an earlier failed run.
    const fs::path partial = archive.string() + ".part";
    int zipError = 0;
    std::unique_ptr<zip_t, ZipDiscard> za(zip_open(partial.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &zipError));
    if (!za) {
        zip_error_t error;
        zip_error_init_with_code(&error, zipError);
        const std::string reason = zipReason(&error);
        zip_error_fini(&error);
        throw BackupError("L'archive " + archive.string() + " n'a pas pu être créée : " + reason);
    }
    const std::string top = folderName.string();
    // Directory entries come first, the top folder and then every subfolder, so empty folders
    // survive the round trip.
    if (zip_dir_add(za.get(), top.c_str(), ZIP_FL_ENC_UTF_8) < 0)
        throw BackupError("L'archive " + archive.string() + " n'a pas pu être créée : " + zip_strerror(za.get()));
    for (const fs::path& folder : folders) {
        const std::string name = top + "/" + fs::relative(folder, dossier).generic_string();
        if (zip_dir_add(za.get(), name.c_str(), ZIP_FL_ENC_UTF_8) < 0)
            throw BackupError("L'archive " + archive.string() + " n'a pas pu être créée : " + zip_strerror(za.get()));
    }
    for (const fs::path& file : files) {
        auto* entry = new Entry;
        entry->job = &job;
        entry->file = file;
        // The whole file list is searched for a memo's table.
        entry->lockedTable = tableOf(file, files);
        zip_error_init(&entry->error);
        zip_source_t* source = zip_source_function(za.get(), &entrySource, entry);
        // The source was not created, so the Entry still belongs here and is freed by hand.
        if (!source) {
            zip_error_fini(&entry->error);
            delete entry;
            throw BackupError("L'archive " + archive.string() + " n'a pas pu être créée : " + zip_strerror(za.get()));
        }
        const std::string name = top + "/" + fs::relative(file, dossier).generic_string();
        const zip_int64_t index = zip_file_add(za.get(), name.c_str(), source, ZIP_FL_ENC_UTF_8);
        if (index < 0) {
            // Freeing the source runs ZIP_SOURCE_FREE, which deletes the Entry.
            zip_source_free(source);
            throw BackupError("L'archive " + archive.string() + " n'a pas pu être créée : " + zip_strerror(za.get()));
        }
        if (zip_set_file_compression(za.get(), zip_uint64_t(index), ZIP_CM_DEFLATE, zip_uint32_t(level)) < 0)
            throw BackupError("L'archive " + archive.string() + " n'a pas pu être créée : " + zip_strerror(za.get()));
    }

    // libzip writes every entry now, reading each file (under its lock).
    if (zip_close(za.get()) < 0) {
        // The callback's own message is preferred, because libzip's would only report a failed
        // open or read.
        const std::string reason = job.failure.empty()
                                       ? "L'archive " + archive.string() + " n'a pas pu être écrite : "
                                             + zip_strerror(za.get())
                                       : job.failure;
        za.reset(); // discards what was written
        fs::remove(partial, ec);
        throw BackupError(reason);
    }
    // zip_close already freed the handle, so the deleter must not see it again.
    za.release(); // closed and freed by zip_close

    try {
        // The data is flushed before the rename, so the name never points at an archive not yet on
        // disk. The folder is flushed afterwards so the rename itself is kept.
        syncPath(partial, false);
        if (::rename(partial.c_str(), archive.c_str()) != 0)
            throw BackupError("L'archive " + archive.string() + " n'a pas pu être écrite : " + systemReason(errno));
        syncPath(archive.parent_path().empty() ? fs::path(".") : archive.parent_path(), true);
    } catch (...) {
        fs::remove(partial, ec);
        throw;
    }
    // Final report at the full total, since the bytes read may differ from the first sum.
    if (progress)
        progress(job.total, job.total);
}

void restoreDossier(const fs::path& archive, const fs::path& target)
{
    std::error_code ec;
    // symlink_status also counts a link at the target name, even a dangling one.
    if (fs::exists(fs::symlink_status(target, ec)))
        throw BackupRefused("Le dossier " + target.string()
                          + " existe déjà : la restauration ne remplace jamais un dossier existant.");
    int zipError = 0;
    // ZIP_CHECKCONS makes libzip check the archive's consistency while opening it.
    std::unique_ptr<zip_t, ZipDiscard> za(zip_open(archive.c_str(), ZIP_RDONLY | ZIP_CHECKCONS, &zipError));
    if (!za) {
        zip_error_t error;
        zip_error_init_with_code(&error, zipError);
        const std::string reason = zipReason(&error);
        zip_error_fini(&error);
        throw BackupError("L'archive " + archive.string() + " ne peut pas être lue : " + reason);
    }

    const fs::path parent = target.parent_path().empty() ? fs::path(".") : target.parent_path();
    fs::create_directories(parent, ec);
    if (!fs::is_directory(parent, ec))
        throw BackupError("Le dossier " + parent.string() + " ne peut pas être créé.");
    // Hidden work folder in the target's parent; mkdtemp replaces the six X with a unique suffix
    // and creates the folder. Being beside target, the final rename stays on one file system.
    std::string pattern = (parent / ("." + target.filename().string() + ".restauration-XXXXXX")).string();
    if (!::mkdtemp(pattern.data()))
        throw BackupError("Le dossier " + target.string() + " ne peut pas être créé : " + systemReason(errno));
    const fs::path work = pattern;
    try {
        const zip_int64_t count = zip_get_num_entries(za.get(), 0);
        std::string topName;
        std::vector<char> buffer(1 << 20);
        for (zip_int64_t i = 0; i < count; ++i) {
            const char* rawName = zip_get_name(za.get(), zip_uint64_t(i), ZIP_FL_ENC_GUESS);
            const std::string name = rawName ? rawName : "";
            const auto relative = safeRelative(name);
            // First name component; every entry must share the first entry's, so the archive holds
            // a single dossier.
            const std::string top = name.substr(0, name.find('/'));
            if (!relative || (!topName.empty() && top != topName))
                throw BackupError("L'archive " + archive.string() + " n'est pas une sauvegarde de dossier (entrée « "
                                  + name + " »).");
            topName = top;
            // The top folder's own entry maps to the work folder itself.
            if (relative->empty())
                continue;
            const fs::path out = work / *relative;
            // Names ending in "/" are directory entries; safeRelative has refused empty names, so
            // back() is defined.
            if (name.back() == '/') {
                fs::create_directories(out);
                continue;
            }
            fs::create_directories(out.parent_path());
            std::unique_ptr<zip_file_t, decltype(&zip_fclose)> in(zip_fopen_index(za.get(), zip_uint64_t(i), 0),
                                                                   &zip_fclose);
            if (!in)
                throw BackupError("L'archive " + archive.string() + " ne peut pas être lue : " + zip_strerror(za.get()));
            // O_EXCL makes a second entry with the same name fail instead of overwriting the
            // first.
            const int fd = ::open(out.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
            if (fd < 0)
                throw BackupError("Le fichier " + out.string() + " ne peut pas être écrit : " + systemReason(errno));
            bool ok = true;
            std::string reason;
            for (;;) {
                const zip_int64_t n = zip_fread(in.get(), buffer.data(), buffer.size());
                if (n < 0) {
                    ok = false;
                    reason = "L'archive " + archive.string() + " est endommagée (" + name + ") : "
                             + zip_file_strerror(in.get());
                    break;
                }
                if (n == 0)
                    break;
                // A short write counts as a failure, like an error.
                if (::write(fd, buffer.data(), std::size_t(n)) != n) {
                    ok = false;
                    reason = "Le fichier " + out.string() + " ne peut pas être écrit : " + systemReason(errno);
                    break;
                }
            }
            if (ok && ::fsync(fd) != 0) {
                ok = false;
                reason = "Le fichier " + out.string() + " ne peut pas être écrit : " + systemReason(errno);
            }
            ::close(fd);
            if (!ok)
                throw BackupError(reason);
        }
        // The folder appears under its name whole, and never over another.
        if (::renameat2(AT_FDCWD, work.c_str(), AT_FDCWD, target.c_str(), RENAME_NOREPLACE) != 0) {
            // The target appeared while unpacking; this is refused like an existing folder, and
            // the work folder is removed.
            if (errno == EEXIST)
                throw BackupRefused("Le dossier " + target.string()
                                  + " existe déjà : la restauration ne remplace jamais un dossier existant.");
            throw BackupError("Le dossier " + target.string() + " ne peut pas être créé : " + systemReason(errno));
        }
        // Flushes the parent so the new name is on disk.
        syncPath(parent, true);
    } catch (...) {
        // Any failure removes the partly written work folder; the target name is never created.
        fs::remove_all(work, ec);
        throw;
    }
}

} // namespace korbal::backup
