# Puts one shipped installation file into a runtime tree without undoing what
# the technician changed there. A record beside the build (not inside the
# installation) keeps the digest of the shipped bytes last put in place:
#
#   no file in the installation           -> copy, record
#   shipped file unchanged since the copy -> leave the installed file alone
#   shipped file changed, installed file
#     still what was shipped before       -> copy the new one, record
#   shipped file changed, installed file
#     edited                              -> keep the edit, record, say so
#   no record yet, installed file differs -> keep it (nobody can tell whose
#                                            change it is), record
#
# Files the program itself owns (OWNED) are always the shipped bytes: the
# kit's resource files must be the ones the build embedded.
#
# Used by include() at configure time and as a script (cmake -P) at build
# time with -DSRC=... -DDST=... -DRECORD=... [-DOWNED=1].

function(tarvo_put_shipped_file src dst record owned)
  file(SHA256 "${src}" _shipped)
  if(owned)
    if(NOT EXISTS "${dst}")
      set(_copy TRUE)
    else()
      file(SHA256 "${dst}" _installed)
      if(_installed STREQUAL _shipped)
        set(_copy FALSE)
      else()
        set(_copy TRUE)
      endif()
    endif()
  elseif(NOT EXISTS "${dst}")
    set(_copy TRUE)
  else()
    file(SHA256 "${dst}" _installed)
    set(_copy FALSE)
    if(EXISTS "${record}")
      file(READ "${record}" _recorded)
      string(STRIP "${_recorded}" _recorded)
      if(NOT _recorded STREQUAL _shipped)
        if(_installed STREQUAL _recorded)
          set(_copy TRUE)
        elseif(NOT _installed STREQUAL _shipped)
          message(STATUS "Keeping the edited ${dst}; the shipped version changed and was not copied over it")
        endif()
      endif()
    endif()
  endif()
  if(_copy)
    get_filename_component(_folder "${dst}" DIRECTORY)
    file(MAKE_DIRECTORY "${_folder}")
    # Through a side file and a rename, so that an interrupted build leaves
    # either the old or the new file, never a part of one.
    file(COPY_FILE "${src}" "${dst}.shipping")
    file(RENAME "${dst}.shipping" "${dst}")
  endif()
  get_filename_component(_record_folder "${record}" DIRECTORY)
  file(MAKE_DIRECTORY "${_record_folder}")
  file(WRITE "${record}.new" "${_shipped}\n")
  file(RENAME "${record}.new" "${record}")
endfunction()

if(CMAKE_SCRIPT_MODE_FILE AND DEFINED SRC)
  if(NOT DEFINED OWNED)
    set(OWNED 0)
  endif()
  tarvo_put_shipped_file("${SRC}" "${DST}" "${RECORD}" ${OWNED})
endif()
