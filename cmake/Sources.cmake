# The sources of the core library: all of src/ but main.cpp, one per line.
# The main build and the fuzz build (tests/fuzz) both compile this list, and
# both compile it with the version of Version.cmake.
include(${CMAKE_CURRENT_LIST_DIR}/Version.cmake)
get_filename_component(VARKEL_SOURCE_ROOT ${CMAKE_CURRENT_LIST_DIR}/.. ABSOLUTE)

set(VARKEL_CORE_SOURCES
  src/app/archive_compare.cpp
  src/app/archive_listing.cpp
  src/app/archive_pass.cpp
  src/app/front_end.cpp
  src/app/options.cpp
  src/app/pack_command.cpp
  src/archive/archive_sink.cpp
  src/archive/archive_source.cpp
  src/archive/archive_target.cpp
  src/archive/attributes.cpp
  src/archive/checksum.cpp
  src/archive/code_page.cpp
  src/archive/extended_attributes.cpp
  src/archive/extractor.cpp
  src/archive/hash_index.cpp
  src/archive/job_paths.cpp
  src/archive/job_state.cpp
  src/archive/names.cpp
  src/archive/owners.cpp
  src/archive/pack_output.cpp
  src/archive/pack_sources.cpp
  src/archive/packed_archive.cpp
  src/archive/pieces.cpp
  src/archive/reader.cpp
  src/archive/record_data.cpp
  src/archive/record_decoder.cpp
  src/archive/archive_walk.cpp
  src/archive/attribute_restorer.cpp
  src/archive/unpack_run.cpp
  src/archive/unpack_workers.cpp
  src/archive/unpack_entries.cpp
  src/archive/record_fields.cpp
  src/archive/selection.cpp
  src/archive/windows_names.cpp
  src/archive/writer.cpp
  src/compress/bzip2_bridge.cpp
  src/compress/launcher.cpp
  src/host/console_posix.cpp
  src/host/file_posix.cpp
  src/host/folder_posix.cpp
  src/host/listing_posix.cpp
  src/host/look_posix.cpp
  src/host/path_posix.cpp
  src/host/process_posix.cpp
  src/host/result_posix.cpp
  src/host/signals_posix.cpp
  src/host/temporary_posix.cpp
  src/host/users_posix.cpp
  src/interp/advice.cpp
  src/interp/dir_walker.cpp
  src/interp/directory_listing.cpp
  src/interp/interpreter.cpp
  src/interp/job_requests.cpp
  src/interp/pipelines.cpp
  src/io/byte_source.cpp
  src/io/compressors.cpp
  src/io/file_copy.cpp
  src/io/file_opener.cpp
  src/io/files_ahead.cpp
  src/io/files_in_parallel.cpp
  src/io/held_stream.cpp
  src/io/helper_thread.cpp
  src/io/read_ahead.cpp
  src/io/worker_pool.cpp
  src/paths/path_helpers.cpp
  src/report/printable.cpp
  src/report/progress.cpp
  src/report/report.cpp
  src/report/run_context.cpp
  src/script/line_store.cpp
  src/script/word_separator.cpp
)
list(TRANSFORM VARKEL_CORE_SOURCES PREPEND ${VARKEL_SOURCE_ROOT}/)

# What every build of the core library shares: its include root and the
# version text it prints.
# The files' checksums: XXH3-64 from the packaged xxhash library
# (libxxhash-dev).
find_path(VARKEL_XXHASH_INCLUDE_DIR xxhash.h REQUIRED)
find_library(VARKEL_XXHASH_LIBRARY xxhash REQUIRED)

function(varkel_core_settings target)
  target_include_directories(${target} PUBLIC ${VARKEL_SOURCE_ROOT}/src)
  target_include_directories(${target} PRIVATE ${VARKEL_XXHASH_INCLUDE_DIR})
  target_link_libraries(${target} PUBLIC ${VARKEL_XXHASH_LIBRARY})
  target_compile_definitions(${target} PRIVATE VARKEL_VERSION="${VARKEL_VERSION}")
endfunction()
