cmake_minimum_required(VERSION 3.25)
# Fails when a source file includes a header of a folder it may not depend on. The libraries
# depend one way (base <- mesh <- core <- export, base <- gpu <- viewport, which also uses mesh,
# and app over all of them), and so do the window's folders inside app: the widgets know
# nothing of the App, the editor holds the document and the App, the tools of the view, the
# panels and the frame sit above it in that order, the shell runs the App, and the program
# starts the shell or the headless export.
#
#   cmake -DSOURCE_DIR=<tree> -P check_includes.cmake
#
# Each rule is "folder=folders it may include", comma-separated (its own folder always); a file belongs to the
# longest folder that holds it. Only quoted includes of these folders are checked.
set(LOWER "base,mesh,core,export,gpu,viewport")
set(rules
  "base="
  "mesh=base"
  "core=base,mesh"
  "export=base,mesh,core"
  "gpu=base"
  "viewport=base,gpu,mesh"
  "app/widgets=${LOWER}"
  "app/editor=${LOWER},app/widgets"
  "app/view=${LOWER},app/widgets,app/editor"
  "app/panels=${LOWER},app/widgets,app/editor,app/view"
  "app/panels/properties=${LOWER},app/widgets,app/editor,app/view,app/panels"
  "app/frame=${LOWER},app/widgets,app/editor,app/view,app/panels,app/panels/properties"
  "app/shell=${LOWER},app/widgets,app/editor"
  "app/program=${LOWER},app/shell")

if(NOT SOURCE_DIR)
  message(FATAL_ERROR "set SOURCE_DIR to the tree to check")
endif()

set(folders "")
foreach(rule IN LISTS rules)
  string(FIND "${rule}" "=" eq)
  string(SUBSTRING "${rule}" 0 ${eq} folder)
  math(EXPR from "${eq} + 1")
  string(SUBSTRING "${rule}" ${from} -1 allowed)
  string(REPLACE "," ";" allowed "${allowed}")
  string(REPLACE "/" "_" key "${folder}")
  set(allowed_${key} "${folder};${allowed}")
  list(APPEND folders "${folder}")
endforeach()

# The rule folder of a path relative to the tree: the longest folder that is a prefix of it.
function(folder_of path out)
  set(best "")
  foreach(folder IN LISTS folders)
    string(LENGTH "${folder}/" n)
    string(SUBSTRING "${path}" 0 ${n} head)
    if(head STREQUAL "${folder}/")
      string(LENGTH "${best}" best_n)
      if(n GREATER best_n)
        set(best "${folder}")
      endif()
    endif()
  endforeach()
  set(${out} "${best}" PARENT_SCOPE)
endfunction()

set(problems "")
set(checked 0)
foreach(top base mesh core export gpu viewport app)
  file(GLOB_RECURSE files RELATIVE "${SOURCE_DIR}" "${SOURCE_DIR}/${top}/*.h" "${SOURCE_DIR}/${top}/*.cpp")
  foreach(file IN LISTS files)
    folder_of("${file}" mine)
    if(mine STREQUAL "")
      # A file directly in app/ belongs to no folder of the window.
      if(file MATCHES "\\.(h|cpp)$")
        list(APPEND problems "${file}: sits in no folder with a rule")
      endif()
      continue()
    endif()
    string(REPLACE "/" "_" key "${mine}")
    file(STRINGS "${SOURCE_DIR}/${file}" lines REGEX "^[ \t]*#[ \t]*include[ \t]*\"")
    math(EXPR checked "${checked} + 1")
    foreach(line IN LISTS lines)
      string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]*\"([^\"]*)\".*$" "\\1" target "${line}")
      folder_of("${target}" theirs)
      if(theirs STREQUAL "")
        continue()
      endif()
      list(FIND allowed_${key} "${theirs}" at)
      if(at LESS 0)
        list(JOIN allowed_${key} ", " may)
        list(APPEND problems "${file} includes ${target}: ${mine} may include only ${may}")
      endif()
    endforeach()
  endforeach()
endforeach()

if(checked EQUAL 0)
  message(FATAL_ERROR "no source files under ${SOURCE_DIR}")
endif()
if(problems)
  list(LENGTH problems n)
  list(JOIN problems "\n  " text)
  message(FATAL_ERROR "${n} include(s) against the layer directions:\n  ${text}")
endif()
message(STATUS "${checked} files include only what their folder may")
