# moc through a cache of its outputs (cmake/moc-cache.py): a new build folder
# otherwise runs moc again on every header, about a third of a warm rebuild.
option(MIVO_MOC_CACHE "Reuse moc's output for headers whose includes have not changed" ON)
find_package(Python3 COMPONENTS Interpreter)
get_target_property(MIVO_REAL_MOC Qt6::moc LOCATION)
if(MIVO_MOC_CACHE AND Python3_Interpreter_FOUND)
  set(mivo_moc_launcher ${CMAKE_BINARY_DIR}/moc-cache/moc)
  # The system's interpreter where there is one: a version manager's shim costs
  # a shell start on each of several hundred calls.
  set(mivo_moc_python ${Python3_EXECUTABLE})
  if(EXISTS /usr/bin/python3)
    set(mivo_moc_python /usr/bin/python3)
  endif()
  # Python without its site packages: it starts in a fraction of the time.
  file(CONFIGURE OUTPUT ${CMAKE_BINARY_DIR}/CMakeFiles/moc-cache/moc CONTENT
"#!/bin/sh
exec '${mivo_moc_python}' -S '${PROJECT_SOURCE_DIR}/cmake/moc-cache.py' '${CMAKE_BINARY_DIR}' '${MIVO_REAL_MOC}' \"$@\"
")
  file(COPY ${CMAKE_BINARY_DIR}/CMakeFiles/moc-cache/moc DESTINATION ${CMAKE_BINARY_DIR}/moc-cache
       FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
  get_target_property(mivo_moc_configs Qt6::moc IMPORTED_CONFIGURATIONS)
  set_target_properties(Qt6::moc PROPERTIES IMPORTED_LOCATION ${mivo_moc_launcher})
  foreach(config IN LISTS mivo_moc_configs)
    set_target_properties(Qt6::moc PROPERTIES IMPORTED_LOCATION_${config} ${mivo_moc_launcher})
  endforeach()
endif()
