# The benchmarks' pictures, made once in the current folder from ImageMagick's
# built-in picture: sourced by bench/run.sh and bench/compare_builds.sh.
make_bench_inputs() {
  [[ -f big.jpg ]] || convert rose: -resize '4000x3000!' -quality 90 big.jpg
  [[ -f big.png ]] || convert rose: -resize '4000x3000!' big.png
  [[ -f frame.jpg ]] || convert rose: -resize '720x576!' -quality 90 frame.jpg
  [[ -f frame.png ]] || convert rose: -resize '720x576!' frame.png
  [[ -f big-lzw.tif ]] || convert rose: -resize '4000x3000!' -compress lzw big-lzw.tif
  [[ -f big.bmp ]] || convert rose: -resize '4000x3000!' -type truecolor BMP3:big.bmp
  [[ -f frame.gif ]] || convert rose: -resize '720x576!' frame.gif
  if [[ ! -d small ]]; then
    mkdir -p small
    for i in $(seq -w 1 200); do
      convert rose: -resize '256x256!' -modulate 100,100,$((10#$i % 100 + 50)) "small/p$i.png"
      convert "small/p$i.png" -quality 90 "small/p$i.jpg"
    done
  fi
}
