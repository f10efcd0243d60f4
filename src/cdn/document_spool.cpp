#include "cdn/document_spool.h"

#include <new>

#include "core/whole_file.h"

namespace varnis {

namespace fs = std::filesystem;

namespace {

// The name of the file in the temporary folder; PendingFile adds a random
// part that no other user of that folder can guess.
constexpr std::string_view kTemporaryName = "varnis-document";

} // namespace

DocumentSpool::DocumentSpool(const std::optional<fs::path>& cache_file) {
    if (cache_file) {
        file_.emplace(*cache_file);
        if (!file_->error()) {
            beside_cache_ = true;
            return;
        }
        file_.reset();
    }
    // The cache cannot be written; the document is still best kept on disk.
    std::error_code ec;
    const fs::path temporary = fs::temp_directory_path(ec);
    if (!ec) {
        file_.emplace(temporary / kTemporaryName, FileAccess::OwnerOnly);
        if (file_->error()) {
            file_.reset();
        }
    }
}

bool DocumentSpool::write(std::string_view bytes) {
    if (file_ && file_->write(bytes)) {
        file_bytes_ += bytes.size();
        return true;
    }
    if (file_ && !move_to_memory()) {
        return false;
    }
    try {
        memory_.append(bytes);
    } catch (const std::bad_alloc&) {
        return false;
    } catch (const std::length_error&) {
        return false;
    }
    return true;
}

bool DocumentSpool::move_to_memory() {
    // The last write may have left part of its bytes in the file; only the
    // whole writes before it count.
    auto held = read_whole_file(file_->path());
    file_.reset();
    if (!held || held->size() < file_bytes_) {
        return false;
    }
    held->resize(file_bytes_);
    memory_ = std::move(*held);
    return true;
}

bool DocumentSpool::restart() {
    memory_.clear();
    file_bytes_ = 0;
    return !file_ || file_->restart();
}

DocumentBody DocumentSpool::body() const {
    if (file_) {
        return file_->path();
    }
    return std::string_view(memory_);
}

std::optional<std::string> DocumentSpool::read() const {
    if (file_) {
        return read_whole_file(file_->path());
    }
    return memory_;
}

} // namespace varnis
