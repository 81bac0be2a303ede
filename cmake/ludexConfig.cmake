# find_package(ludex): the static library and its header as ludex::ludex.
include("${CMAKE_CURRENT_LIST_DIR}/ludexTargets.cmake")
