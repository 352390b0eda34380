# Assembles one seed folder per fuzz target from the content build's outputs, the content sources
# and the test fixtures, plus a few small files made by the same third-party tools the content
# build uses (ImageMagick, sox, oggenc), so that mutations start deep inside each format.
#   cmake -DOUT=<seed dir> -DWORK=<scratch dir> -DCONTENT=<content sources> -DGEN=<content outputs>
#         -DTESTS=<tests dir> [-DCONVERT=convert] [-DSOX=sox] [-DOGGENC=oggenc] -P seed_corpus.cmake
# A file larger than max_seed_bytes is cut to its head: a fuzz input that large would make every
# run slow, and the head keeps the headers the reader must get through.
set(max_seed_bytes 262144)
foreach(folder IN ITEMS OUT WORK CONTENT GEN TESTS)
  if(NOT IS_ABSOLUTE "${${folder}}")
    message(FATAL_ERROR "seed_corpus.cmake: ${folder} must be an absolute folder")
  endif()
endforeach()

file(REMOVE_RECURSE ${WORK})
file(MAKE_DIRECTORY ${WORK})

function(run)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE result OUTPUT_QUIET ERROR_QUIET)
endfunction()

# Small textures and sounds in the formats the player reads besides the content's own.
if(CONVERT)
  run(${CONVERT} -size 16x16 gradient:red-blue -define dds:compression=dxt1 -define dds:mipmaps=4 ${WORK}/dxt1.dds)
  run(${CONVERT} -size 16x8 gradient:white-black -alpha on -define dds:compression=dxt5 ${WORK}/dxt5.dds)
  run(${CONVERT} -size 8x8 xc:lime -alpha on -define dds:compression=none -define dds:mipmaps=0 ${WORK}/rgba.dds)
  run(${CONVERT} -size 12x10 plasma:fractal -quality 80 ${WORK}/plasma.jpg)
  run(${CONVERT} -size 12x10 gradient:navy-gold -interlace Plane ${WORK}/progressive.jpg)
  run(${CONVERT} -size 9x7 gradient:red-white -alpha on PNG32:${WORK}/alpha.png)
  run(${CONVERT} -size 9x7 gradient:black-white -colors 4 PNG8:${WORK}/palette.png)
  # A flat picture of a few hundred bytes: most of its pixels are not paid for by its bytes.
  run(${CONVERT} -size 1024x1024 xc:red -define png:exclude-chunks=date,time -strip ${WORK}/flat.png)
  # ImageMagick writes CMYK as Adobe YCCK; copies cut in their image data start the decoder's
  # end-of-data paths.
  run(${CONVERT} -size 16x16 "xc:cmyk(0,128,255,64)" -quality 95 ${WORK}/cmyk.jpg)
  foreach(name IN ITEMS cmyk.jpg plasma.jpg alpha.png)
    if(EXISTS ${WORK}/${name})
      file(SIZE ${WORK}/${name} size)
      math(EXPR kept "${size} * 2 / 3")
      file(COPY_FILE ${WORK}/${name} ${WORK}/cut-${name})
      run(truncate -s ${kept} ${WORK}/cut-${name})
    endif()
  endforeach()
endif()
if(SOX)
  run(${SOX} -n -r 22050 -c 2 -b 16 ${WORK}/tone.wav synth 0.05 sine 440)
  run(${SOX} -n -r 8000 -c 1 -b 16 ${WORK}/mono.flac synth 0.05 square 220)
  # Past what a soundtrack may be: a rate just below the lowest, a silence twice the longest at its
  # rate (its header says so, so it is refused before a long decode).
  run(${SOX} -r 7999 -c 1 -n -b 8 ${WORK}/slow.wav synth 0.05 sine 440)
  run(${SOX} -D -r 8000 -c 1 -n -b 16 ${WORK}/long-silence.flac trim 0 2400)
  if(OGGENC AND EXISTS ${WORK}/tone.wav)
    run(${OGGENC} -Q -q 0 -o ${WORK}/tone.ogg ${WORK}/tone.wav)
    # Two streams one after another (a chained file): the decoder walks the pages after the first.
    run(sh -c "cat '${WORK}/tone.ogg' '${WORK}/tone.ogg' > '${WORK}/chained.ogg'")
  endif()
endif()

# seed(<target> <glob>...): the files matching the globs, under names kept apart by their paths.
function(seed target)
  set(dir ${OUT}/${target})
  file(REMOVE_RECURSE ${dir})
  file(MAKE_DIRECTORY ${dir})
  set(count 0)
  foreach(pattern IN LISTS ARGN)
    file(GLOB_RECURSE files LIST_DIRECTORIES false ${pattern})
    foreach(path IN LISTS files)
      string(SHA1 hash "${path}")
      string(SUBSTRING ${hash} 0 8 hash)
      get_filename_component(name ${path} NAME)
      set(seed_path ${dir}/${hash}-${name})
      file(COPY_FILE ${path} ${seed_path})
      file(SIZE ${path} size)
      if(size GREATER max_seed_bytes)
        execute_process(COMMAND truncate -s ${max_seed_bytes} ${seed_path})
      endif()
      math(EXPR count "${count} + 1")
    endforeach()
  endforeach()
endfunction()

# seed_texts(<target> <text>...): each text a seed of its own.
function(seed_texts target)
  set(index 0)
  foreach(text IN LISTS ARGN)
    file(WRITE ${OUT}/${target}/text-${index} "${text}")
    math(EXPR index "${index} + 1")
  endforeach()
endfunction()

# The expressions of the camera scripts (a line each) and of the projects' animations, and the
# projects' variable tables, each on its own as the expression and variable-table targets read them.
file(GLOB camera_scripts ${CONTENT}/config/*.txt)
file(GLOB projects ${CONTENT}/projects/*.toml)
set(expressions)
foreach(script IN LISTS camera_scripts)
  file(STRINGS ${script} lines)
  list(APPEND expressions ${lines})
endforeach()
set(variable_tables)
foreach(project IN LISTS projects)
  file(STRINGS ${project} lines REGEX "expr_[0-9]+ = \"")
  foreach(line IN LISTS lines)
    string(REGEX MATCHALL "expr_[0-9]+ = \"[^\"]*\"" found "${line}")
    foreach(item IN LISTS found)
      string(REGEX REPLACE "^expr_[0-9]+ = \"(.*)\"$" "\\1" expression "${item}")
      list(APPEND expressions "${expression}")
    endforeach()
  endforeach()
  file(STRINGS ${project} lines REGEX "^[^ ]+ = {name = ")
  foreach(line IN LISTS lines)
    string(REGEX REPLACE "^[^ ]+ = " "v = " table "${line}")
    list(APPEND variable_tables "${table}")
  endforeach()
endforeach()
list(REMOVE_DUPLICATES expressions)
list(REMOVE_DUPLICATES variable_tables)

seed(audio_decoder_fuzz ${GEN}/data/music/*.ogg ${WORK}/*.wav ${WORK}/*.flac ${WORK}/*.ogg)
seed(camera_script_fuzz ${CONTENT}/config/*.txt)
seed(dds_fuzz ${WORK}/*.dds ${GEN}/*.dds)
seed(e3d_fuzz ${GEN}/data/scenes/*.e3d)
seed(expression_fuzz)
seed_texts(expression_fuzz ${expressions})
seed(gltf_meshes_fuzz ${GEN}/data/meshes/*.glb ${TESTS}/blocks/data/meshes/*.gltf ${TESTS}/blocks/data/meshes/*.glb)
# The glTF naming itself with its buffers a byte shorter than the file, which is then refused by its
# size before it is read, and a byte longer, which is read and found short.
file(READ ${TESTS}/blocks/data/meshes/self_buffers.gltf self_buffers)
foreach(length IN ITEMS 1158 1160)
  string(REPLACE "\"byteLength\": 1159" "\"byteLength\": ${length}" text "${self_buffers}")
  file(WRITE ${OUT}/gltf_meshes_fuzz/edge-self-buffers-${length}.gltf "${text}")
endforeach()
seed(image_decoder_fuzz ${GEN}/data/*.png ${WORK}/*.png ${WORK}/*.jpg ${TESTS}/media/data/fuzz/*.png
  ${TESTS}/media/data/fuzz/*.jpg)
seed(msdf_font_fuzz ${GEN}/data/fonts/*.msdf ${TESTS}/media/data/fuzz/*.msdf)
seed(reflection_fuzz ${GEN}/shaders/cache/*.refl)
seed(rocket_track_fuzz ${GEN}/data/sync/*.track)
seed(shader_file_keys_fuzz ${CONTENT}/shaders/*.toml ${CONTENT}/shaders/*/*.toml)
seed(shader_tool_inputs_fuzz ${CONTENT}/shaders/*.toml ${CONTENT}/shaders/*/*.toml ${CONTENT}/shaders/*.hlsl
  ${CONTENT}/shaders/*.hlsli ${GEN}/shaders/cache/*.spv)
# Description values nested at and past the reader's bound, a cbuffer and template lists too long for
# a recursive scan, and a #line past the int range.
string(REPEAT "[" 128 opened)
string(REPEAT "]" 128 closed)
file(WRITE ${OUT}/shader_tool_inputs_fuzz/edge-nested-at-limit "x = ${opened}${closed}\n[[shaders]]\npixelshader = \"Ps\"\n")
file(WRITE ${OUT}/shader_tool_inputs_fuzz/edge-nested-past-limit "x = [${opened}${closed}]\n[[shaders]]\npixelshader = \"Ps\"\n")
string(REPEAT "float m;\n" 20000 members)
string(REPEAT "Texture2D<" 2000 templates)
file(WRITE ${OUT}/shader_tool_inputs_fuzz/edge-long-declarations
  "#line 2147483647 \"x.hlsl\"\ncbuffer Big {\n${members}};\n${templates}\nTexture2D after;\n")
seed(track_listing_fuzz ${CONTENT}/sync/*.tracks ${TESTS}/engine/data/coverage-production/sync/*.tracks
  ${TESTS}/../docs/examples/*/sync/*.tracks)
# Track names whose file and folder names are at the 255 bytes a name may have and one past them.
string(REPEAT "x" 248 file_name_at_limit)
string(REPEAT "f" 254 folder_name_at_limit)
file(WRITE ${OUT}/track_listing_fuzz/edge-long-names
  "track ${file_name_at_limit}\n0 1.0 step\ntrack ${folder_name_at_limit}/a:b\n0 1.0 step\ntrack ${folder_name_at_limit}x/a\n")
seed(serial_reader_fuzz ${CONTENT}/*.toml ${GEN}/shadermanager.toml)
# The text reader's edges: nesting at and past its depth limit in each form, quoted keys, constructs
# left open, dotted keys and headers through a key holding a value. Written one by one, since their
# unbalanced brackets would upset a CMake list.
set(text_seeds ${OUT}/serial_reader_fuzz)
string(REPEAT "[" 128 opened)
string(REPEAT "]" 128 closed)
file(WRITE ${text_seeds}/edge-arrays-at-limit "x = ${opened}${closed}\n")
string(REPEAT "[" 100000 opened)
file(WRITE ${text_seeds}/edge-arrays-deep "x = ${opened}\n")
string(REPEAT "{a = " 200 opened)
file(WRITE ${text_seeds}/edge-tables-deep "x = ${opened}1\n")
string(REPEAT "a." 40 dotted)
string(REPEAT "[" 40 opened)
file(WRITE ${text_seeds}/edge-mixed-at-limit "[${dotted}a]\n${dotted}b = ${opened}\n")
string(REPEAT "a." 300 dotted)
file(WRITE ${text_seeds}/edge-header-deep "[[p]]\n[p.${dotted}a]\nk = 1\n")
file(WRITE ${text_seeds}/edge-quoted-keys
  "[blocks.\"x\"]\n\"Focus:focalDistance\" = 1.0\n'a'.\"b.c\" = 2\nt = {\"k\" = 1, 'l' = 2}\n[ 'q' ]\n")
file(WRITE ${text_seeds}/edge-left-open
  "[[blocks]]\nname = \"two\nlines\"\nt = {a = 1, b = [1, 2\nc = 3\n[[blocks]]\nname = \"y\"\n")
file(WRITE ${text_seeds}/edge-through-value
  "[[blocks]]\nstart-time.offset = 1.0\nstart-time = 2.0\nstart-time.offset = 30.0\n[blocks.start-time]\nx = 1\n[[blocks.start-time]]\ny = 2\n")
# Keys and headers written again: in a table, a dotted key, an inline table, a header in one item and
# in the next, a table a value replaces, and more than the lines named one by one.
string(REPEAT "k = 1\n" 20 repeated)
file(WRITE ${text_seeds}/edge-written-again
  "[a.b]\nk = 1\nk = 2\nd.e = 1\nd.e = 2\nt = {x = 1, x = 2}\n[a.b]\n[[p]]\n[p.q]\n[[p]]\n[p.q]\n[p.q]\n[a]\nb = 3\n[c]\n${repeated}")
# A number with an exponent in each place a number goes, and a file saved with a UTF-8 byte-order mark.
file(WRITE ${text_seeds}/edge-exponents
  "a = 5e-1\nt = {x = 1.5E+3}\nv = float2(1e2, 2)\nc = color(-1.5e-3, 0, 0)\nr = [1e3, 2]\nbig = 1e39\n")
string(ASCII 239 187 191 byte_order_mark)
file(WRITE ${text_seeds}/edge-byte-order-mark "${byte_order_mark}[settings]\nproject-name = \"x\"\n")
seed(spirv_bytecode_fuzz ${GEN}/shaders/cache/*.spv ${TESTS}/platform/data/fuzz/*.spv)
seed(support_text_fuzz ${CONTENT}/config/*.txt ${CONTENT}/projects/*.toml ${CONTENT}/shaders/entrypoints.txt)
seed(variable_table_fuzz ${CONTENT}/projects/*.toml)
seed_texts(variable_table_fuzz ${variable_tables})
