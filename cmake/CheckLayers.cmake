cmake_policy(SET CMP0057 NEW)
# Run by ctest (tst_layers): the core stands in floors, each built on the ones below it, and the
# windows and the command line stand on top. A file of a floor includes its own floor and the
# floors below, never one above it, and no file of the core includes window or command-line code
# or a Qt widget header; nor does it include a floor its library does not link. cmake -P keeps
# the check free of shell tools.
#
#   common       values: money, periods, dates, texts, a report's table
#   db           the connection, the Jet SQL layer, the schema, the journal
#   context      what every routine is handed: the program state, the notices, the login
#   period       balances, the month's snapshot, the month transition
#   subscribers  the register: subscribers, their card, benefit holders, addresses
#   documents    charges, corrections, payments, the registry, the journal of documents
#   penalties    penalties on late payment: the law's tables, the computation
#   reports      registers, lists, notices, receipts, the export
#   print        receipts drawn on paper
#   admin        settings, users, reference books, archives, the database file
#   demo         the demonstration office
set(floors common db context period subscribers documents penalties reports print admin demo)
set(found "")
list(LENGTH floors count)
math(EXPR last "${count} - 1")
foreach(level RANGE ${last})
  list(GET floors ${level} folder)
  # the floors above this one, and the code that stands on the core
  set(above ui cli)
  if(level LESS last)
    math(EXPR next "${level} + 1")
    foreach(upper RANGE ${next} ${last})
      list(GET floors ${upper} name)
      list(APPEND above ${name})
    endforeach()
  endif()
  list(JOIN above "|" above_pattern)
  file(GLOB_RECURSE sources "${SOURCE_DIR}/src/${folder}/*.h" "${SOURCE_DIR}/src/${folder}/*.cpp")
  foreach(source ${sources})
    file(STRINGS "${source}" includes REGEX "^[ \t]*#[ \t]*include")
    foreach(line ${includes})
      if(line MATCHES "\"(${above_pattern})/")
        string(APPEND found "\n  ${source} (${folder}) reaches up: ${line}")
      elseif(line MATCHES "[\"<](QtWidgets|QtPrintSupport|QWidget|QApplication|QMessageBox|QDialog|QTableView|QPrinter)")
        string(APPEND found "\n  ${source}: ${line}")
      endif()
    endforeach()
  endforeach()
endforeach()
# A floor may only use what its library links: the libraries, their floors and what each links
# are read from src/CMakeLists.txt, and an include of a floor built into a library the including
# file's library does not reach is refused (it would compile and fail to link).
file(READ "${SOURCE_DIR}/src/CMakeLists.txt" build)
string(REGEX MATCHALL "add_library\\([a-z_]+ STATIC[^)]*\\)" libraries "${build}")
set(libraries_found "")
foreach(block ${libraries})
  string(REGEX MATCH "add_library\\(([a-z_]+)" _ "${block}")
  set(library ${CMAKE_MATCH_1})
  list(APPEND libraries_found ${library})
  string(REGEX MATCHALL "[ \n]([a-z]+)/[a-z_/]+\\.cpp" entries "${block}")
  foreach(entry ${entries})
    string(REGEX REPLACE "^[ \n]([a-z]+)/.*" "\\1" folder "${entry}")
    set(library_of_${folder} ${library})
  endforeach()
  # what it reaches: itself and the project's libraries it links, and theirs
  set(reach_${library} ${library})
endforeach()
foreach(library ${libraries_found})
  string(REGEX MATCH "target_link_libraries\\(${library} [^)]*\\)" links "${build}")
  string(REGEX MATCHALL "tervala_[a-z_]+" linked "${links}")
  list(APPEND reach_${library} ${linked})
endforeach()
foreach(round 1 2 3) # links of links
  foreach(library ${libraries_found})
    foreach(linked ${reach_${library}})
      list(APPEND reach_${library} ${reach_${linked}})
    endforeach()
    list(REMOVE_DUPLICATES reach_${library})
  endforeach()
endforeach()
foreach(folder ${floors})
  if(NOT DEFINED library_of_${folder})
    string(APPEND found "\n  src/${folder} is built into no library of src/CMakeLists.txt")
    continue()
  endif()
  file(GLOB_RECURSE sources "${SOURCE_DIR}/src/${folder}/*.h" "${SOURCE_DIR}/src/${folder}/*.cpp")
  foreach(source ${sources})
    file(STRINGS "${source}" includes REGEX "^[ \t]*#[ \t]*include[ \t]*\"[a-z]+/")
    foreach(line ${includes})
      string(REGEX MATCH "\"([a-z]+)/" _ "${line}")
      set(used ${CMAKE_MATCH_1})
      if(used IN_LIST floors AND DEFINED library_of_${used}
         AND NOT library_of_${used} IN_LIST reach_${library_of_${folder}})
        string(APPEND found "\n  ${source} (${library_of_${folder}}) includes ${used}, built "
               "into ${library_of_${used}}, which ${library_of_${folder}} does not link: ${line}")
      endif()
    endforeach()
  endforeach()
endforeach()
# every folder of the core stands on a floor
file(GLOB folders LIST_DIRECTORIES true RELATIVE "${SOURCE_DIR}/src" "${SOURCE_DIR}/src/*")
foreach(folder ${folders})
  if(IS_DIRECTORY "${SOURCE_DIR}/src/${folder}" AND NOT folder IN_LIST floors
     AND NOT folder STREQUAL "ui" AND NOT folder STREQUAL "cli")
    string(APPEND found "\n  src/${folder} stands on no floor: add it to the floors above")
  endif()
endforeach()
if(found)
  message(FATAL_ERROR "The core's floors are broken:${found}")
endif()
