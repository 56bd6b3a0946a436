# Timing for the benchmark scripts (sourced). BENCH_ROUNDS sets how many
# rounds `best` runs (default 5).
rounds=${BENCH_ROUNDS:-5}

now() { date +%s%N; }

# Prints the shortest wall time, in nanoseconds, of several runs of the
# shell function or command $1.
best() {
	command=$1
	best_time=
	round=0
	while [ "$round" -lt "$rounds" ]; do
		start=$(now)
		$command
		elapsed=$(( $(now) - start ))
		if [ -z "$best_time" ] || [ "$elapsed" -lt "$best_time" ]; then
			best_time=$elapsed
		fi
		round=$((round + 1))
	done
	echo "$best_time"
}
