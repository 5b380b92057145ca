# The floors of the house, lowest first: each folder is one static library
# and may include only itself and the floors below it; the folders of one
# floor (the commands) include none of each other. check_layers.sh,
# check_walls.sh and draw_layers.sh read it; CMakeLists.txt links the
# libraries in the same order.
floors=(platform frame fido config msgbase ezycom dupes external bso node "toss scan maint" app)

declare -A rank=()
folders=()
for ((floor = 0; floor < ${#floors[@]}; ++floor)); do
  for dir in ${floors[floor]}; do
    rank[$dir]=$floor
    folders+=("$dir")
  done
done
