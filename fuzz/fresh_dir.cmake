# cmake -DDIR=<folder> -P fresh_dir.cmake: empties (or makes) the folder.
file(REMOVE_RECURSE ${DIR})
file(MAKE_DIRECTORY ${DIR})
