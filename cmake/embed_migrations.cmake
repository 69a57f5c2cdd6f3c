# Writes a C++ source holding the schema migrations: one entry per
# migrations/VERSION_description_words.sql, in ascending version.
function(orvane_embed_migrations dir out)
  file(GLOB files "${dir}/*.sql")
  list(SORT files)
  set(entries "")
  foreach(f IN LISTS files)
    get_filename_component(name "${f}" NAME_WE)
    string(REGEX MATCH "^([0-9]+)_(.*)$" _ "${name}")
    set(version "${CMAKE_MATCH_1}")
    string(REPLACE "_" " " description "${CMAKE_MATCH_2}")
    file(READ "${f}" sql)
    string(APPEND entries "    {${version}LL, \"${description}\", R\"__sql__(${sql})__sql__\"},\n")
    set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${f}")
  endforeach()
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${dir}")
  file(CONFIGURE OUTPUT "${out}" CONTENT "// Generated from migrations/ by the build. Do not edit.
#include \"db/migrations.h\"

namespace orvane::db {

namespace {

const Migration kProfileMigrations[] = {
${entries}};

}  // namespace

std::span<const Migration> profile_migrations() { return kProfileMigrations; }

}  // namespace orvane::db
" @ONLY)
endfunction()
