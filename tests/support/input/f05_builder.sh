# F05 records for the shell scripts, to be sourced (bash): each function
# writes records in the file's columns, ended by CR LF, to standard output.
# The same records as tests/support/input/f05_builder.h writes.

# The four header records that the atomic numbers follow.
f05_headers() {
  printf ' TITLE\r\n BASIS\r\n CHARGE 0\r\n ------\r\n'
}

# The atomic numbers given, eight to a record in columns 6-8, 16-18, ...
f05_atomic_numbers() {
  local numbers=("$@") i k line
  for ((i = 0; i < ${#numbers[@]}; i += 8)); do
    printf -v line '%8d' "${numbers[i]}"
    for ((k = i + 1; k < ${#numbers[@]} && k < i + 8; k++)); do
      printf -v line '%s%10d' "$line" "${numbers[k]}"
    done
    printf '%s\r\n' "$line"
  done
}

# A coordinate record: X Y Z right-justified in 20 columns, the TAG in 5.
f05_atom() {
  printf '%20s%20s%20s%5d\r\n' "$1" "$2" "$3" "$4"
}

# The record of tag 0 that ends the coordinate block.
f05_terminator() {
  f05_atom 0.0000000000D+00 0.0000000000D+00 0.0000000000D+00 0
}

# COUNT records of 78 columns (80 bytes) like coordinate records but with E
# exponents and tag 2: no signature record, so the search passes over them.
f05_others() {
  local count=$1 record block='' i
  printf -v record '%20s%20s%20s%5d%13s\r\n' 0.1234567890E+01 -0.2345678901E+01 0.3456789012E-01 2 ''
  # 8192 records (640 KiB) at a time, then the rest one by one.
  for ((i = 0; i < 8192 && i < count; i++)); do block+=$record; done
  for ((i = 0; i + 8192 <= count; i += 8192)); do printf '%s' "$block"; done
  for ((; i < count; i++)); do printf '%s' "$record"; done
}

# COUNT carbon atoms at (1.23..., -2.34..., 0.0345...) bohr, tags 1 to
# COUNT, under the four header records.
f05_carbon_input() {
  local count=$1 i numbers=()
  for ((i = 0; i < count; i++)); do numbers+=(6); done
  f05_headers
  f05_atomic_numbers "${numbers[@]}"
  printf ' CARTESIAN COORDINATES (BOHR)\r\n'
  for ((i = 1; i <= count; i++)); do f05_atom 0.1234567890D+01 -0.2345678901D+01 0.3456789012D-01 "$i"; done
  f05_terminator
}
