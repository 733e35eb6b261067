# 90-copy.sh -- the road of a movie: the archive's sample.mpg copied onto the
# video server through vaultgate and filegate, as the main server's copy
# thread does it.

echo "copying sample.mpg from the archive onto the video server:"
copy_sample() {
  "$bin/tools/copy_movie/copy_movie" "$run/NS.ior" vaultgate filegate sample.mpg | sed 's/^/  /'
}
step copy_sample
if cmp -s "$run/archive/sample.mpg" "$run/titles/sample.mpg"; then
  echo "  the title in $run/titles matches the archive file byte for byte"
fi
