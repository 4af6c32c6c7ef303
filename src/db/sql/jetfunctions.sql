-- The Jet functions and conversions that PostgreSQL has no twin for, installed into an office's
-- database when it is created (and again at every start, so an older database gets what a newer
-- program needs). Each keeps the meaning the program relies on with the embedded engine: the
-- Russian regional forms (decimal comma, dd.mm.yyyy), Null taken as empty text by &, and the
-- same refusals when a value does not fit its column.

-- Text compares without regard to case, Latin before Cyrillic, Ё a letter of its own after Е
-- (the ICU rules of a language that keeps Ё apart, at the level that ignores case).
DO $$ BEGIN
    CREATE COLLATION tervala_ci (provider = icu, locale = 'be-u-ks-level2-kr-latn-cyrl',
                                 deterministic = false);
EXCEPTION WHEN duplicate_object THEN NULL;
END $$;

-- A number in the regional form ("136,5", "-68,25", "1E+20"); Null when the text is no number.
CREATE OR REPLACE FUNCTION jet_parse_number(t text) RETURNS double precision
LANGUAGE sql IMMUTABLE AS $$
    SELECT CASE WHEN (t COLLATE "C.utf8") ~ '^\s*[-+]?([0-9]+(,[0-9]*)?|,[0-9]+)([eE][-+]?[0-9]+)?\s*$'
                THEN replace(btrim(t COLLATE "C.utf8"), ',', '.')::double precision END
$$;

-- A number as the office reads it: up to 15 significant digits, a decimal comma, no trailing
-- zeros; very large and very small ones with an exponent (1E+20).
CREATE OR REPLACE FUNCTION jet_text(x double precision) RETURNS text
LANGUAGE plpgsql IMMUTABLE AS $$
DECLARE
    s text;
    e int;
BEGIN
    IF x IS NULL THEN RETURN NULL; END IF;
    IF x = 0 THEN RETURN '0'; END IF;
    IF abs(x) >= 1e15 OR abs(x) < 1e-15 THEN
        s := to_char(x, 'FM9.99999999999999EEEE');
        e := split_part(s, 'e', 2)::int;
        s := rtrim(rtrim(split_part(s, 'e', 1), '0'), '.');
        RETURN replace(s, '.', ',') || 'E' || CASE WHEN e < 0 THEN '-' ELSE '+' END || abs(e)::text;
    END IF;
    s := x::numeric::text; -- fifteen significant digits
    IF position('.' in s) > 0 THEN
        s := rtrim(rtrim(s, '0'), '.');
    END IF;
    RETURN replace(s, '.', ',');
END $$;
CREATE OR REPLACE FUNCTION jet_text(x numeric) RETURNS text
LANGUAGE sql IMMUTABLE AS $$ SELECT jet_text(x::double precision) $$;
CREATE OR REPLACE FUNCTION jet_text(x integer) RETURNS text
LANGUAGE sql IMMUTABLE AS $$ SELECT x::text $$;
CREATE OR REPLACE FUNCTION jet_text(x bigint) RETURNS text
LANGUAGE sql IMMUTABLE AS $$ SELECT x::text $$;
CREATE OR REPLACE FUNCTION jet_text(x smallint) RETURNS text
LANGUAGE sql IMMUTABLE AS $$ SELECT x::text $$;
CREATE OR REPLACE FUNCTION jet_text(x text) RETURNS text
LANGUAGE sql IMMUTABLE AS $$ SELECT x $$;
CREATE OR REPLACE FUNCTION jet_text(x boolean) RETURNS text
LANGUAGE sql IMMUTABLE AS $$ SELECT CASE WHEN x THEN 'True' WHEN NOT x THEN 'False' END $$;
-- a date as the short date, with the time only when it is not midnight
CREATE OR REPLACE FUNCTION jet_text(x timestamp) RETURNS text
LANGUAGE sql IMMUTABLE AS $$
    SELECT CASE WHEN x::time = '00:00:00' THEN to_char(x, 'DD.MM.YYYY')
                ELSE to_char(x, 'DD.MM.YYYY HH24:MI:SS') END
$$;

-- Jet's &: Null is empty text.
CREATE OR REPLACE FUNCTION jet_concat(VARIADIC parts text[]) RETURNS text
LANGUAGE sql IMMUTABLE AS $$ SELECT array_to_string(parts, '', '') $$;

-- The refusal of a value that does not fit its column, as the embedded engine words it.
CREATE OR REPLACE FUNCTION jet_refuse(v text, col text, kind text, hint text) RETURNS void
LANGUAGE plpgsql VOLATILE AS $$
DECLARE
    shown text := CASE WHEN length(v) > 60 THEN left(v, 60) || '…' ELSE v END;
BEGIN
    RAISE EXCEPTION 'значение «%» нельзя записать в столбец % (%): %', shown, col, kind, hint
        USING ERRCODE = '22018';
END $$;

-- Writing into an integer column: numbers rounded half to even, text in the regional form.
CREATE OR REPLACE FUNCTION jet_to_long(x double precision, col text) RETURNS integer
LANGUAGE plpgsql VOLATILE AS $$
BEGIN
    IF x IS NULL THEN RETURN NULL; END IF;
    IF round(x) < -2147483648 OR round(x) > 2147483647 THEN
        PERFORM jet_refuse(jet_text(x), col, 'целое число', 'число вне допустимых пределов');
    END IF;
    RETURN round(x)::integer;
END $$;
CREATE OR REPLACE FUNCTION jet_to_long(x bigint, col text) RETURNS integer
LANGUAGE plpgsql VOLATILE AS $$
BEGIN
    IF x < -2147483648 OR x > 2147483647 THEN
        PERFORM jet_refuse(x::text, col, 'целое число', 'число вне допустимых пределов');
    END IF;
    RETURN x::integer;
END $$;
CREATE OR REPLACE FUNCTION jet_to_long(x integer, col text) RETURNS integer
LANGUAGE sql VOLATILE AS $$ SELECT x $$;
CREATE OR REPLACE FUNCTION jet_to_long(x numeric, col text) RETURNS integer
LANGUAGE sql VOLATILE AS $$ SELECT jet_to_long(x::double precision, col) $$;
CREATE OR REPLACE FUNCTION jet_to_long(x text, col text) RETURNS integer
LANGUAGE plpgsql VOLATILE AS $$
DECLARE
    d double precision := jet_parse_number(x);
BEGIN
    IF x IS NULL THEN RETURN NULL; END IF;
    IF d IS NULL THEN
        PERFORM jet_refuse(x, col, 'целое число', 'ожидается целое число, например 3');
    END IF;
    RETURN jet_to_long(d, col);
END $$;

-- Writing into a number column.
CREATE OR REPLACE FUNCTION jet_to_float(x double precision, col text) RETURNS double precision
LANGUAGE sql VOLATILE AS $$ SELECT x $$;
CREATE OR REPLACE FUNCTION jet_to_float(x text, col text) RETURNS double precision
LANGUAGE plpgsql VOLATILE AS $$
DECLARE
    d double precision := jet_parse_number(x);
BEGIN
    IF x IS NULL THEN RETURN NULL; END IF;
    IF d IS NULL THEN
        PERFORM jet_refuse(x, col, 'число', 'ожидается число с десятичной запятой, например 136,5');
    END IF;
    RETURN d;
END $$;

-- Writing into a text column: the value's text, refused when longer than the column.
CREATE OR REPLACE FUNCTION jet_to_text(x text, len integer, col text) RETURNS text
LANGUAGE plpgsql VOLATILE AS $$
BEGIN
    IF x IS NOT NULL AND len > 0 AND length(x) > len THEN
        RAISE EXCEPTION 'текст «%» длиннее % знаков и не помещается в столбец %',
            CASE WHEN length(x) > 60 THEN left(x, 60) || '…' ELSE x END, len, col
            USING ERRCODE = '22001';
    END IF;
    RETURN x;
END $$;

-- A date text in the short form (d.m.yyyy, with h:mm or h:mm:ss) or as stored (yyyy-mm-dd).
CREATE OR REPLACE FUNCTION jet_parse_date(t text) RETURNS timestamp
LANGUAGE plpgsql IMMUTABLE AS $$
DECLARE
    m text[];
BEGIN
    m := regexp_match(btrim(t COLLATE "C.utf8"), '^(\d{4})-(\d{2})-(\d{2})( (\d{2}):(\d{2}):(\d{2}))?$');
    IF m IS NULL THEN
        m := regexp_match(btrim(t COLLATE "C.utf8"), '^(\d{1,2})\.(\d{1,2})\.(\d{4})( (\d{1,2}):(\d{2})(:(\d{2}))?)?$');
        IF m IS NULL THEN RETURN NULL; END IF;
        RETURN make_timestamp(m[3]::int, m[2]::int, m[1]::int, coalesce(m[5]::int, 0),
                              coalesce(m[6]::int, 0), coalesce(m[8]::int, 0));
    END IF;
    RETURN make_timestamp(m[1]::int, m[2]::int, m[3]::int, coalesce(m[5]::int, 0),
                          coalesce(m[6]::int, 0), coalesce(m[7]::int, 0));
EXCEPTION WHEN datetime_field_overflow OR invalid_datetime_format THEN
    RETURN NULL;
END $$;

CREATE OR REPLACE FUNCTION jet_to_date(x timestamp, col text) RETURNS timestamp
LANGUAGE sql VOLATILE AS $$ SELECT x $$;
-- a number is a day of Jet's calendar (day 0 is 30.12.1899)
CREATE OR REPLACE FUNCTION jet_to_date(x double precision, col text) RETURNS timestamp
LANGUAGE sql VOLATILE AS $$
    SELECT date_trunc('second', timestamp '1899-12-30' + x * interval '1 day')
$$;
CREATE OR REPLACE FUNCTION jet_to_date(x text, col text) RETURNS timestamp
LANGUAGE plpgsql VOLATILE AS $$
DECLARE
    d timestamp := jet_parse_date(x);
BEGIN
    IF x IS NULL THEN RETURN NULL; END IF;
    IF d IS NULL THEN
        PERFORM jet_refuse(x, col, 'дата', 'ожидается дата вида 15.03.2024');
    END IF;
    RETURN d;
END $$;

-- Writing into a yes/no column: True is -1.
CREATE OR REPLACE FUNCTION jet_to_yesno(x double precision, col text) RETURNS smallint
LANGUAGE sql VOLATILE AS $$ SELECT CASE WHEN x IS NULL THEN NULL WHEN x <> 0 THEN -1 ELSE 0 END::smallint $$;
CREATE OR REPLACE FUNCTION jet_to_yesno(x boolean, col text) RETURNS smallint
LANGUAGE sql VOLATILE AS $$ SELECT CASE WHEN x THEN -1 WHEN NOT x THEN 0 END::smallint $$;
CREATE OR REPLACE FUNCTION jet_to_yesno(x text, col text) RETURNS smallint
LANGUAGE plpgsql VOLATILE AS $$
DECLARE
    l text COLLATE "C.utf8" := lower(btrim(x COLLATE "C.utf8"));
    d double precision;
BEGIN
    IF x IS NULL THEN RETURN NULL; END IF;
    IF l IN ('true', 'да', 'yes') THEN RETURN -1; END IF;
    IF l IN ('false', 'нет', 'no') THEN RETURN 0; END IF;
    d := jet_parse_number(x);
    IF d IS NULL THEN
        PERFORM jet_refuse(x, col, 'да/нет', 'ожидается да или нет');
    END IF;
    RETURN jet_to_yesno(d, col);
END $$;

-- Nz: Null replaced (by empty text when no replacement is given).
CREATE OR REPLACE FUNCTION jet_nz(x anyelement, y anyelement) RETURNS anyelement
LANGUAGE sql IMMUTABLE AS $$ SELECT coalesce(x, y) $$;
CREATE OR REPLACE FUNCTION jet_nz(x text) RETURNS text
LANGUAGE sql IMMUTABLE AS $$ SELECT coalesce(x, '') $$;

-- a \ b: both rounded to integers, the quotient truncated; a ^ b.
CREATE OR REPLACE FUNCTION jet_intdiv(a double precision, b double precision) RETURNS bigint
LANGUAGE sql IMMUTABLE AS $$ SELECT trunc(round(a) / round(b))::bigint $$;
CREATE OR REPLACE FUNCTION jet_pow(a double precision, b double precision) RETURNS double precision
LANGUAGE plpgsql VOLATILE AS $$
BEGIN
    IF a < 0 AND b <> trunc(b) THEN
        RAISE EXCEPTION 'степень не определена: % ^ %', jet_text(a), jet_text(b);
    END IF;
    RETURN power(a, b);
EXCEPTION WHEN numeric_value_out_of_range THEN
    RAISE EXCEPTION 'переполнение при возведении в степень';
END $$;

-- a Mod b on numbers with a fraction: both rounded to integers first, as Jet does.
CREATE OR REPLACE FUNCTION jet_mod(a double precision, b double precision) RETURNS bigint
LANGUAGE sql IMMUTABLE AS $$ SELECT round(a)::bigint % round(b)::bigint $$;
DO $$ BEGIN
    CREATE OPERATOR % (LEFTARG = double precision, RIGHTARG = double precision,
                       FUNCTION = jet_mod);
EXCEPTION WHEN duplicate_function OR duplicate_object THEN NULL;
END $$;

-- Text functions, counting characters.
CREATE OR REPLACE FUNCTION jet_left(x text, n double precision) RETURNS text
LANGUAGE sql IMMUTABLE AS $$ SELECT left(x, greatest(round(n), 0)::int) $$;
CREATE OR REPLACE FUNCTION jet_right(x text, n double precision) RETURNS text
LANGUAGE sql IMMUTABLE AS $$ SELECT right(x, greatest(round(n), 0)::int) $$;
CREATE OR REPLACE FUNCTION jet_mid(x text, s double precision) RETURNS text
LANGUAGE sql IMMUTABLE AS $$ SELECT substr(x, round(s)::int) $$;
CREATE OR REPLACE FUNCTION jet_mid(x text, s double precision, n double precision) RETURNS text
LANGUAGE sql IMMUTABLE AS $$ SELECT substr(x, round(s)::int, greatest(round(n), 0)::int) $$;
CREATE OR REPLACE FUNCTION jet_len(x text) RETURNS integer
LANGUAGE sql IMMUTABLE AS $$ SELECT length(x) $$;
CREATE OR REPLACE FUNCTION jet_trim(x text) RETURNS text
LANGUAGE sql IMMUTABLE AS $$ SELECT btrim(x COLLATE "C.utf8", ' ') $$;
CREATE OR REPLACE FUNCTION jet_ltrim(x text) RETURNS text
LANGUAGE sql IMMUTABLE AS $$ SELECT ltrim(x COLLATE "C.utf8", ' ') $$;
CREATE OR REPLACE FUNCTION jet_rtrim(x text) RETURNS text
LANGUAGE sql IMMUTABLE AS $$ SELECT rtrim(x COLLATE "C.utf8", ' ') $$;
CREATE OR REPLACE FUNCTION jet_ucase(x text) RETURNS text
LANGUAGE sql IMMUTABLE AS $$ SELECT upper(x) $$;
CREATE OR REPLACE FUNCTION jet_lcase(x text) RETURNS text
LANGUAGE sql IMMUTABLE AS $$ SELECT lower(x) $$;
CREATE OR REPLACE FUNCTION jet_isnull(x anyelement) RETURNS smallint
LANGUAGE sql IMMUTABLE AS $$ SELECT CASE WHEN x IS NULL THEN -1 ELSE 0 END::smallint $$;
CREATE OR REPLACE FUNCTION jet_isnull(x text) RETURNS smallint
LANGUAGE sql IMMUTABLE AS $$ SELECT CASE WHEN x IS NULL THEN -1 ELSE 0 END::smallint $$;

-- Date parts and the clock.
CREATE OR REPLACE FUNCTION jet_year(x timestamp) RETURNS integer
LANGUAGE sql IMMUTABLE AS $$ SELECT extract(year FROM x)::int $$;
CREATE OR REPLACE FUNCTION jet_month(x timestamp) RETURNS integer
LANGUAGE sql IMMUTABLE AS $$ SELECT extract(month FROM x)::int $$;
CREATE OR REPLACE FUNCTION jet_day(x timestamp) RETURNS integer
LANGUAGE sql IMMUTABLE AS $$ SELECT extract(day FROM x)::int $$;
CREATE OR REPLACE FUNCTION jet_now() RETURNS timestamp
LANGUAGE sql STABLE AS $$ SELECT date_trunc('second', localtimestamp) $$;
CREATE OR REPLACE FUNCTION jet_date() RETURNS timestamp
LANGUAGE sql STABLE AS $$ SELECT date_trunc('day', localtimestamp) $$;

-- Round: half to even, as Jet rounds.
CREATE OR REPLACE FUNCTION jet_round(x double precision) RETURNS double precision
LANGUAGE sql IMMUTABLE AS $$ SELECT round(x) $$;
CREATE OR REPLACE FUNCTION jet_round(x double precision, d double precision) RETURNS double precision
LANGUAGE sql IMMUTABLE AS $$
    SELECT round(x * power(10, round(d))) / power(10, round(d))
$$;
CREATE OR REPLACE FUNCTION jet_int(x double precision) RETURNS double precision
LANGUAGE sql IMMUTABLE AS $$ SELECT floor(x) $$;
CREATE OR REPLACE FUNCTION jet_fix(x double precision) RETURNS double precision
LANGUAGE sql IMMUTABLE AS $$ SELECT trunc(x) $$;
CREATE OR REPLACE FUNCTION jet_sgn(x double precision) RETURNS integer
LANGUAGE sql IMMUTABLE AS $$ SELECT sign(x)::int $$;
CREATE OR REPLACE FUNCTION jet_cdbl(x double precision) RETURNS double precision
LANGUAGE sql VOLATILE AS $$ SELECT x $$;
CREATE OR REPLACE FUNCTION jet_cdbl(x text) RETURNS double precision
LANGUAGE sql VOLATILE AS $$ SELECT jet_to_float(x, 'CDbl') $$;
CREATE OR REPLACE FUNCTION jet_clng(x double precision) RETURNS integer
LANGUAGE sql VOLATILE AS $$ SELECT jet_to_long(x, 'CLng') $$;
CREATE OR REPLACE FUNCTION jet_clng(x text) RETURNS integer
LANGUAGE sql VOLATILE AS $$ SELECT jet_to_long(x, 'CLng') $$;
CREATE OR REPLACE FUNCTION jet_cstr(x text) RETURNS text
LANGUAGE sql IMMUTABLE AS $$ SELECT x $$;
CREATE OR REPLACE FUNCTION jet_cstr(x double precision) RETURNS text
LANGUAGE sql IMMUTABLE AS $$ SELECT jet_text(x) $$;
CREATE OR REPLACE FUNCTION jet_cstr(x timestamp) RETURNS text
LANGUAGE sql IMMUTABLE AS $$ SELECT jet_text(x) $$;

-- The truth of a condition: a comparison, or a number (True is -1, anything but 0 is true).
CREATE OR REPLACE FUNCTION jet_truth(x boolean) RETURNS boolean
LANGUAGE sql IMMUTABLE AS $$ SELECT x $$;
CREATE OR REPLACE FUNCTION jet_truth(x double precision) RETURNS boolean
LANGUAGE sql IMMUTABLE AS $$ SELECT x <> 0 $$;

-- Format(value, pattern): number patterns of 0, # and a point (the comma is written), and date
-- patterns of d, m, yy, yyyy, h, n, s.
CREATE OR REPLACE FUNCTION jet_format_number(x double precision, pattern text) RETURNS text
LANGUAGE plpgsql IMMUTABLE AS $$
DECLARE
    p text COLLATE "C.utf8" := pattern;
    point int := position('.' in p);
    int_part text COLLATE "C.utf8" := CASE WHEN point = 0 THEN p ELSE left(p, point - 1) END;
    frac_part text COLLATE "C.utf8" := CASE WHEN point = 0 THEN '' ELSE substr(p, point + 1) END;
    min_int int := length(int_part) - length(replace(int_part, '0', ''));
    min_frac int := length(frac_part) - length(replace(frac_part, '0', ''));
    max_frac int := min_frac + length(frac_part) - length(replace(frac_part, '#', ''));
    rounded double precision := round(abs(x) * power(10, max_frac)) / power(10, max_frac);
    digits text := to_char(rounded::numeric, 'FM999999999999999990' ||
                           CASE WHEN max_frac > 0 THEN '.' || repeat('0', max_frac) ELSE '' END);
    ip text := split_part(digits, '.', 1);
    fp text := split_part(digits, '.', 2);
    result text;
BEGIN
    IF x IS NULL THEN RETURN NULL; END IF;
    WHILE length(fp) > min_frac AND right(fp, 1) = '0' LOOP
        fp := left(fp, length(fp) - 1);
    END LOOP;
    IF ip = '0' AND min_int = 0 THEN ip := ''; END IF;
    ip := lpad(ip, greatest(length(ip), min_int), '0');
    result := ip;
    IF fp <> '' OR (point > 0 AND min_frac > 0) THEN
        result := result || ',' || fp;
    END IF;
    IF x < 0 AND rounded <> 0 THEN result := '-' || result; END IF;
    RETURN result;
END $$;

CREATE OR REPLACE FUNCTION jet_format_date(x timestamp, pattern text) RETURNS text
LANGUAGE plpgsql IMMUTABLE AS $$
DECLARE
    result text := '';
    i int := 1;
    c text;
    run int;
BEGIN
    IF x IS NULL THEN RETURN NULL; END IF;
    WHILE i <= length(pattern) LOOP
        c := lower(substr(pattern COLLATE "C.utf8", i, 1));
        run := 1;
        WHILE i + run <= length(pattern) AND lower(substr(pattern COLLATE "C.utf8", i + run, 1)) = c LOOP
            run := run + 1;
        END LOOP;
        result := result || CASE c
            WHEN 'd' THEN CASE WHEN run >= 2 THEN to_char(x, 'DD') ELSE to_char(x, 'FMDD') END
            WHEN 'm' THEN CASE WHEN run >= 2 THEN to_char(x, 'MM') ELSE to_char(x, 'FMMM') END
            WHEN 'y' THEN CASE WHEN run >= 4 THEN to_char(x, 'FMYYYY') ELSE to_char(x, 'YY') END
            WHEN 'h' THEN CASE WHEN run >= 2 THEN to_char(x, 'HH24') ELSE to_char(x, 'FMHH24') END
            WHEN 'n' THEN CASE WHEN run >= 2 THEN to_char(x, 'MI') ELSE to_char(x, 'FMMI') END
            WHEN 's' THEN CASE WHEN run >= 2 THEN to_char(x, 'SS') ELSE to_char(x, 'FMSS') END
            ELSE repeat(substr(pattern, i, 1), run) END;
        i := i + run;
    END LOOP;
    RETURN result;
END $$;

CREATE OR REPLACE FUNCTION jet_is_date_pattern(pattern text) RETURNS boolean
LANGUAGE sql IMMUTABLE AS $$
    SELECT (pattern COLLATE "C.utf8") ~ '[dDyYhHnNsS]' OR ((pattern COLLATE "C.utf8") ~ '[mM]' AND (pattern COLLATE "C.utf8") !~ '[0#]')
$$;

CREATE OR REPLACE FUNCTION jet_format(x double precision, pattern text) RETURNS text
LANGUAGE sql IMMUTABLE AS $$
    SELECT CASE WHEN x IS NULL THEN NULL
                WHEN jet_is_date_pattern(pattern) THEN jet_format_date(jet_to_date(x, ''), pattern)
                ELSE jet_format_number(x, pattern) END
$$;
CREATE OR REPLACE FUNCTION jet_format(x timestamp, pattern text) RETURNS text
LANGUAGE sql IMMUTABLE AS $$
    SELECT CASE WHEN jet_is_date_pattern(pattern) THEN jet_format_date(x, pattern)
                ELSE jet_text(x) END
$$;
CREATE OR REPLACE FUNCTION jet_format(x text, pattern text) RETURNS text
LANGUAGE sql IMMUTABLE AS $$
    SELECT CASE WHEN x IS NULL THEN NULL
                WHEN jet_is_date_pattern(pattern) THEN
                    coalesce(jet_format_date(jet_parse_date(x), pattern), x)
                ELSE coalesce(jet_format_number(jet_parse_number(x), pattern), x) END
$$;
CREATE OR REPLACE FUNCTION jet_format(x anyelement) RETURNS text
LANGUAGE sql IMMUTABLE AS $$ SELECT jet_text(x) $$;

-- InStr([start,] text, part): the first place of part, ignoring case; 0 when it is not there.
CREATE OR REPLACE FUNCTION jet_instr(start double precision, a text, b text) RETURNS integer
LANGUAGE plpgsql IMMUTABLE AS $$
DECLARE
    s int := greatest(round(start)::int, 1);
    at int;
BEGIN
    IF a IS NULL OR b IS NULL THEN RETURN NULL; END IF;
    at := position(lower(b COLLATE "C.utf8") in lower(substr(a COLLATE "C.utf8", s)));
    RETURN CASE WHEN at = 0 THEN 0 ELSE at + s - 1 END;
END $$;
CREATE OR REPLACE FUNCTION jet_instr(a text, b text) RETURNS integer
LANGUAGE sql IMMUTABLE AS $$ SELECT jet_instr(1, a, b) $$;

-- Val: the leading number, a point as its separator; blanks anywhere are skipped.
CREATE OR REPLACE FUNCTION jet_val(x text) RETURNS double precision
LANGUAGE plpgsql IMMUTABLE AS $$
DECLARE
    m text := substring(translate(coalesce(x COLLATE "C.utf8", ''), E' \t\n\r', '')
                        FROM '^[-+]?[0-9]*\.?[0-9]*(?:[eE][-+]?[0-9]+)?');
BEGIN
    RETURN m::double precision;
EXCEPTION WHEN invalid_text_representation THEN
    RETURN 0;
END $$;
CREATE OR REPLACE FUNCTION jet_val(x double precision) RETURNS double precision
LANGUAGE sql IMMUTABLE AS $$ SELECT x $$;

CREATE OR REPLACE FUNCTION jet_space(n double precision) RETURNS text
LANGUAGE sql IMMUTABLE AS $$ SELECT repeat(' ', greatest(round(n), 0)::int) $$;
CREATE OR REPLACE FUNCTION jet_time() RETURNS text
LANGUAGE sql STABLE AS $$ SELECT to_char(localtimestamp, 'HH24:MI:SS') $$;
CREATE OR REPLACE FUNCTION jet_ccur(x double precision) RETURNS double precision
LANGUAGE sql IMMUTABLE AS $$ SELECT round(x * 10000) / 10000 $$;
CREATE OR REPLACE FUNCTION jet_ccur(x text) RETURNS double precision
LANGUAGE sql VOLATILE AS $$ SELECT jet_ccur(jet_to_float(x, 'CCur')) $$;
CREATE OR REPLACE FUNCTION jet_csng(x double precision) RETURNS double precision
LANGUAGE sql IMMUTABLE AS $$ SELECT x $$;
CREATE OR REPLACE FUNCTION jet_csng(x text) RETURNS double precision
LANGUAGE sql VOLATILE AS $$ SELECT jet_to_float(x, 'CSng') $$;
CREATE OR REPLACE FUNCTION jet_cint(x double precision) RETURNS integer
LANGUAGE sql VOLATILE AS $$ SELECT jet_to_long(x, 'CInt') $$;
CREATE OR REPLACE FUNCTION jet_cint(x text) RETURNS integer
LANGUAGE sql VOLATILE AS $$ SELECT jet_to_long(x, 'CInt') $$;
CREATE OR REPLACE FUNCTION jet_cdate(x timestamp) RETURNS timestamp
LANGUAGE sql IMMUTABLE AS $$ SELECT x $$;
CREATE OR REPLACE FUNCTION jet_cdate(x double precision) RETURNS timestamp
LANGUAGE sql VOLATILE AS $$ SELECT jet_to_date(x, 'CDate') $$;
CREATE OR REPLACE FUNCTION jet_cdate(x text) RETURNS timestamp
LANGUAGE sql VOLATILE AS $$ SELECT jet_to_date(x, 'CDate') $$;
CREATE OR REPLACE FUNCTION jet_year(x text) RETURNS integer
LANGUAGE sql IMMUTABLE AS $$ SELECT jet_year(jet_parse_date(x)) $$;
CREATE OR REPLACE FUNCTION jet_month(x text) RETURNS integer
LANGUAGE sql IMMUTABLE AS $$ SELECT jet_month(jet_parse_date(x)) $$;
CREATE OR REPLACE FUNCTION jet_day(x text) RETURNS integer
LANGUAGE sql IMMUTABLE AS $$ SELECT jet_day(jet_parse_date(x)) $$;

-- First and Last: the first and the last value of a group, in the order the rows come.
CREATE OR REPLACE FUNCTION jet_first_step(state anyelement, x anyelement) RETURNS anyelement
LANGUAGE sql IMMUTABLE STRICT AS $$ SELECT state $$;
CREATE OR REPLACE FUNCTION jet_last_step(state anyelement, x anyelement) RETURNS anyelement
LANGUAGE sql IMMUTABLE STRICT AS $$ SELECT x $$;
DO $$ BEGIN
    CREATE AGGREGATE jet_first(anyelement) (SFUNC = jet_first_step, STYPE = anyelement);
    CREATE AGGREGATE jet_last(anyelement) (SFUNC = jet_last_step, STYPE = anyelement);
EXCEPTION WHEN duplicate_function THEN NULL;
END $$;

-- Sum, as the office file adds: an amount (a double precision that is whole ten-thousandths, within
-- a millionth of a millionth) is added as a whole number of ten-thousandths; any other real is
-- added exactly as numeric with its 15 significant digits; the total comes back as double
-- precision. Whole numbers are summed as the server sums them. The translator writes
-- jet_sum_total(sum(jet_sum_units(x)), sum(jet_sum_rest(x))); every part is inlined, and adding
-- whole numbers is several times quicker than turning every amount into numeric.
CREATE OR REPLACE FUNCTION jet_sum_is_amount(x double precision) RETURNS boolean
LANGUAGE sql IMMUTABLE PARALLEL SAFE AS $$
    SELECT abs(x * 10000) < 9e15 AND abs(x * 10000 - round(x * 10000))
           <= 1e-12 * greatest(1, abs(round(x * 10000))) $$;
CREATE OR REPLACE FUNCTION jet_sum_units(x double precision) RETURNS bigint
LANGUAGE sql IMMUTABLE PARALLEL SAFE AS $$
    SELECT CASE WHEN jet_sum_is_amount(x) THEN round(x * 10000)::bigint
                WHEN x IS NOT NULL THEN 0 END $$;
CREATE OR REPLACE FUNCTION jet_sum_rest(x double precision) RETURNS numeric
LANGUAGE sql IMMUTABLE PARALLEL SAFE AS $$
    SELECT CASE WHEN jet_sum_is_amount(x) THEN NULL ELSE x::numeric END $$;
CREATE OR REPLACE FUNCTION jet_sum_units(x integer) RETURNS integer
LANGUAGE sql IMMUTABLE PARALLEL SAFE AS $$ SELECT x $$;
CREATE OR REPLACE FUNCTION jet_sum_rest(x integer) RETURNS integer
LANGUAGE sql IMMUTABLE PARALLEL SAFE AS $$ SELECT NULL::integer $$;
CREATE OR REPLACE FUNCTION jet_sum_units(x bigint) RETURNS numeric
LANGUAGE sql IMMUTABLE PARALLEL SAFE AS $$ SELECT x::numeric * 10000 $$;
CREATE OR REPLACE FUNCTION jet_sum_rest(x bigint) RETURNS numeric
LANGUAGE sql IMMUTABLE PARALLEL SAFE AS $$ SELECT NULL::numeric $$;
CREATE OR REPLACE FUNCTION jet_sum_units(x numeric) RETURNS numeric
LANGUAGE sql IMMUTABLE PARALLEL SAFE AS $$ SELECT x * 10000 $$;
CREATE OR REPLACE FUNCTION jet_sum_rest(x numeric) RETURNS numeric
LANGUAGE sql IMMUTABLE PARALLEL SAFE AS $$ SELECT NULL::numeric $$;
CREATE OR REPLACE FUNCTION jet_sum_units(x text) RETURNS numeric
LANGUAGE sql IMMUTABLE PARALLEL SAFE AS $$ SELECT jet_parse_number(x)::numeric * 10000 $$;
CREATE OR REPLACE FUNCTION jet_sum_rest(x text) RETURNS numeric
LANGUAGE sql IMMUTABLE PARALLEL SAFE AS $$ SELECT NULL::numeric $$;
-- the sums of ten-thousandths and of the rest; whole numbers stay whole
CREATE OR REPLACE FUNCTION jet_sum_total(units numeric, rest numeric) RETURNS double precision
LANGUAGE sql IMMUTABLE PARALLEL SAFE AS $$
    SELECT CASE WHEN units IS NULL THEN NULL
                ELSE (units / 10000 + coalesce(rest, 0))::double precision END $$;
CREATE OR REPLACE FUNCTION jet_sum_total(units bigint, rest bigint) RETURNS bigint
LANGUAGE sql IMMUTABLE PARALLEL SAFE AS $$ SELECT units $$;

-- The edition before: Sum as numeric throughout, kept for workstations of an earlier version.
CREATE OR REPLACE FUNCTION jet_sum_in(x double precision) RETURNS numeric
LANGUAGE sql IMMUTABLE PARALLEL SAFE AS $$ SELECT x::numeric $$;
CREATE OR REPLACE FUNCTION jet_sum_in(x integer) RETURNS integer
LANGUAGE sql IMMUTABLE PARALLEL SAFE AS $$ SELECT x $$;
CREATE OR REPLACE FUNCTION jet_sum_in(x bigint) RETURNS bigint
LANGUAGE sql IMMUTABLE PARALLEL SAFE AS $$ SELECT x $$;
CREATE OR REPLACE FUNCTION jet_sum_in(x numeric) RETURNS numeric
LANGUAGE sql IMMUTABLE PARALLEL SAFE AS $$ SELECT x $$;
CREATE OR REPLACE FUNCTION jet_sum_in(x text) RETURNS numeric
LANGUAGE sql IMMUTABLE PARALLEL SAFE AS $$ SELECT jet_parse_number(x)::numeric $$;
CREATE OR REPLACE FUNCTION jet_sum_out(x numeric) RETURNS double precision
LANGUAGE sql IMMUTABLE PARALLEL SAFE AS $$ SELECT x::double precision $$;
CREATE OR REPLACE FUNCTION jet_sum_out(x bigint) RETURNS bigint
LANGUAGE sql IMMUTABLE PARALLEL SAFE AS $$ SELECT x $$;

-- Which edition of these functions the database holds (the program installs a newer one).
CREATE OR REPLACE FUNCTION jet_functions_version() RETURNS integer
LANGUAGE sql IMMUTABLE AS $$ SELECT 3 $$;
